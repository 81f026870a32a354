#!/usr/bin/env bash
# Figures of the running program on private displays with the designed settings, connected to
# a silent server on loopback, separate form, fading on (as every start), each beside
# baselines measured in the same session:
#   - start-up: from starting the process to the visible setup window; 1000 ms of it is the
#     splash window's designed hold after the first show (first screen size only)
#   - CPU as a share of one core, of the process and of the X server together, for
#       program     rimglow itself
#       shm loop    a plain MIT-SHM loop: the five zones read and averaged every 100 ms
#       timer loop  an empty loop that wakes every 10 ms, the fading tick's rate
#       send loop   a loop that wakes every 10 ms and sends one unchanged frame (separate
#                   form) to a silent server of its own through the program's connection
#                   code: what sending at the fading tick's rate costs at the least
#       qt loop     a Qt widget program with one small window and a 10 ms timer whose tick
#                   does nothing: what the toolkit's event loop costs at that rate
#     on a still desktop and under a full-screen animation (30 frames a second drawn by a
#     client of its own; "scene alone" is what the X server spends on it with nothing else
#     running, and the figures under animation are given above that). While a baseline runs
#     the program is stopped (SIGSTOP), so that the X server's time is only the baseline's.
#     Each figure is taken RIMGLOW_MEASURE_REPEATS times, the variants taking turns; the
#     tables give min and median and the ratios of the program to the baselines.
#   - memory: the program's resident set at the end
# Environment:
#   RIMGLOW_BUILD_DIR        build folder (default: build; a Release build gives the real figures)
#   RIMGLOW_PROGRAM          the program to measure (default: rimglow of the build folder; for
#                            another version beside the same baselines)
#   RIMGLOW_MEASURE_SECONDS  seconds per figure (default 10)
#   RIMGLOW_MEASURE_REPEATS  repeats per figure (default 3)
#   RIMGLOW_MEASURE_SIZES    screen sizes (default "1920x1080 3840x2160"; "none": only the
#                            window's states and the paced tick below)
#   RIMGLOW_COMPARE_PROGRAM  another build of the program, measured as "compare" in the same
#                            repeats beside the same baselines, also in the window's states
#                            (before and after a change)
#   RIMGLOW_MEASURE_ANIMATED 1 (default): the still desktop and the full-screen animation;
#                            0: the still desktop only
#   RIMGLOW_MEASURE_STATES   1 (default): also the window's states under animation (shown,
#                            minimised, covered; 30 and 60 frames a second; with openbox) and
#                            the capture tick paced as the program ticks; 0: without them
#   RIMGLOW_MEASURE_STATE_SECONDS / _REPEATS   seconds and repeats there (default 8 and 5)
# CPU times are the processes' CPU clocks (clock_getcpuclockid, nanoseconds).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
build=${RIMGLOW_BUILD_DIR:-build}
seconds=${RIMGLOW_MEASURE_SECONDS:-10}
repeats=${RIMGLOW_MEASURE_REPEATS:-3}
sizes=${RIMGLOW_MEASURE_SIZES:-1920x1080 3840x2160}
program_file=${RIMGLOW_PROGRAM:-$build/src/ui/rimglow}
compare_file=${RIMGLOW_COMPARE_PROGRAM:-}
animated=${RIMGLOW_MEASURE_ANIMATED:-1}
state_seconds=${RIMGLOW_MEASURE_STATE_SECONDS:-8}
state_repeats=${RIMGLOW_MEASURE_STATE_REPEATS:-5}
cmake -S . -B "$build" -G Ninja -DRIMGLOW_BUILD_TESTS=ON -DRIMGLOW_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target rimglow rimglow_window_helper rimglow_measure_loops \
    rimglow_measure_qt_loop >/dev/null
helper="$build/tests/ui/rimglow_window_helper"
loops="$build/bench/rimglow_measure_loops"
qt_loop="$build/bench/rimglow_measure_qt_loop"

# CPU nanoseconds of a process so far, all its threads, ended ones included.
cpu_ns() { "$loops" cpu-ns "$1"; }

# Share of one core in percent, from nanoseconds over the measured seconds.
percent() { awk -v ns="$1" -v s="$seconds" 'BEGIN{printf "%.3f", ns / 1e7 / s}'; }

# min and median of the numbers on stdin
min_median() {
    sort -g | awk '{v[NR] = $1} END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%7.2f %7.2f", v[1], m}'
}

# Measures one variant on the private display: "$1" names it, "$2" is the process to count
# beside the X server (empty: the X server alone), $3 the seconds (default: $seconds).
# Appends "name process% xserver%" to $private_tmp/results.
take() {
    local name=$1 pid=$2 s=${3:-$seconds} p0=0 p1=0 x0 x1
    x0=$(cpu_ns "$xvfb_pid")
    [[ -z "$pid" ]] || p0=$(cpu_ns "$pid")
    sleep "$s"
    x1=$(cpu_ns "$xvfb_pid")
    [[ -z "$pid" ]] || p1=$(cpu_ns "$pid")
    echo "$name $(seconds=$s percent $((p1 - p0))) $(seconds=$s percent $((x1 - x0)))" >>"$private_tmp/results"
}

# Starts a silent server that takes one client. Sets port and sink_pid.
start_sink() {
    local sink
    sink=$(mktemp -p "$private_tmp" sink.XXXXXX)
    "$helper" sink 0 >"$sink" &
    sink_pid=$!
    private_pids+=("$sink_pid")
    for _ in $(seq 100); do
        grep -q '^port ' "$sink" 2>/dev/null && break
        sleep 0.05
    done
    port=$(awk '/^port /{print $2; exit}' "$sink")
}

# Starts a silent server and the program connected to it on the private display, its window
# moved off the zones at (1040, 80). "$1": the program (default: the one measured). Sets
# program, window and startup_ms.
start_connected_program() {
    local file=${1:-$program_file}
    start_sink
    mkdir -p "$XDG_CONFIG_HOME/Orvanta/VELDRIX"
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n"IP Port"=dword:%08x\r\n' \
        "$port" >"$XDG_CONFIG_HOME/Orvanta/VELDRIX/Rimglow.reg"

    now_ms() { date +%s%3N; }
    local start
    start=$(now_ms)
    "$file" &
    program=$!
    private_pids+=("$program")
    window=""
    until [[ -n "$window" ]]; do
        # This process's window: another build's may be on the display too.
        window=$(xdotool search --all --onlyvisible --pid "$program" --name '^Rimglow-Setup$' \
            2>/dev/null | head -n 1 || true)
        (($(now_ms) - start < 30000)) || { echo "the setup window did not appear" >&2; exit 1; }
        [[ -n "$window" ]] || sleep 0.01
    done
    startup_ms=$(($(now_ms) - start))

    # Off the zones, then connect with the mouse as a user does (where the window lies now: a
    # window manager may shift it by its frame).
    xdotool windowmove --sync "$window" 1040 80
    local X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT|SCREEN)=')"
    window_x=$X window_y=$Y window_w=$WIDTH window_h=$HEIGHT
    # Figures of a program that sends nothing would mislead: clicked again while it has not
    # connected (a window manager may take the first click to activate the window).
    local tries
    for tries in 1 2 3 4; do
        xdotool windowraise "$window"
        xdotool mousemove --sync --window "$window" 648 476 click 1
        sleep 2
        ss -tnpH state established 2>/dev/null | grep -q "pid=$program," && return 0
    done
    echo "the program did not connect to its server" >&2
    exit 1
}

# One size in a subshell: its own display, its own program, torn down at the end.
measure_size() (
    export RIMGLOW_SCREEN=$1
    first=$2
    # shellcheck source=private-display.sh
    source scripts/private-display.sh
    xvfb_pid=${private_pids[0]}
    "$helper" paint-root

    compare=""
    if [[ -n "$compare_file" ]]; then
        # The other build first, stopped while the program starts and connects above it.
        start_connected_program "$compare_file"
        compare=$program
        compare_window=$window
        kill -STOP "$compare"
    fi
    start_connected_program
    kill -STOP "$program"

    program_window=$window
    run_program() {  # scene [pid name window]
        local pid=${2:-$program} name=${3:-program} win=${4:-$program_window}
        # On top: a window covered whole by the other one would paint nothing.
        [[ -z "$compare" ]] || xdotool windowraise "$win"
        kill -CONT "$pid"
        sleep 1  # the first ticks after a stop catch up; not counted
        take "$1 $name" "$pid"
        kill -STOP "$pid"
    }
    run_loop() {
        if [[ $2 == send-loop ]]; then
            start_sink
            "$loops" send-loop "$port" &
        elif [[ $2 == qt-loop ]]; then
            "$qt_loop" >/dev/null 2>&1 &
        else
            "$loops" "$2" &
        fi
        local pid=$!
        sleep 1
        take "$1 $2" "$pid"
        kill "$pid"
        wait "$pid" 2>/dev/null || true
        if [[ $2 == send-loop ]]; then
            wait "$sink_pid" 2>/dev/null || true  # ends with its client
        fi
    }
    run_variant() {  # scene variant
        case $2 in
            program) run_program "$1" ;;
            compare) run_program "$1" "$compare" compare "$compare_window" ;;
            *) run_loop "$1" "$2" ;;
        esac
    }

    variants=(program shm-loop timer-loop send-loop qt-loop)
    [[ -z "$compare" ]] || variants+=(compare)
    n=${#variants[@]}
    : >"$private_tmp/results"
    for ((r = 0; r < repeats; r++)); do
        "$helper" paint-root
        for ((i = 0; i < n; i++)); do  # each repeat in another order
            run_variant still "${variants[$(((i + r) % n))]}"
        done
        [[ $animated == 1 ]] || continue
        "$loops" animate &
        animator=$!
        sleep 1
        take "animated scene" ""
        for ((i = 0; i < n; i++)); do
            run_variant animated "${variants[$(((i + r) % n))]}"
        done
        kill "$animator"
        wait "$animator" 2>/dev/null || true
    done
    [[ -z "$compare" ]] || kill -CONT "$compare"
    kill -CONT "$program"
    rss_kib=$(awk '/^VmRSS:/{print $2}' "/proc/$program/status")

    if [[ $first == yes ]]; then
        echo "start-up to the visible window: ${startup_ms} ms (1000 ms of it the splash hold)"
        echo "resident memory of rimglow: $((rss_kib / 1024)) MiB (${rss_kib} KiB)"
    fi
    results=$private_tmp/results
    echo
    echo "$RIMGLOW_SCREEN, $repeats x $seconds s each; share of one core in %, min and median:"
    printf '  %-28s %15s %15s %15s\n' "" "process" "X server" "together"
    row() {  # scene variant [subtract the scene's X server share]
        local sel="$1 $2" process xserver together
        process=$(awk -v s="$sel" '$1 " " $2 == s {print $3}' "$results" | min_median)
        xserver=$(awk -v s="$sel" '$1 " " $2 == s {print $4}' "$results" | min_median)
        together=$(awk -v s="$sel" '$1 " " $2 == s {print $3 + $4}' "$results" | min_median)
        printf '  %-28s %15s %15s %15s\n' "$1, $2" "$process" "$xserver" "$together"
    }
    for v in "${variants[@]}"; do row still "$v"; done
    if [[ $animated == 1 ]]; then
        row animated scene
        for v in "${variants[@]}"; do row animated "$v"; done
    fi

    # Ratios per repeat (the variants of a repeat ran minutes apart at most), then min and
    # median. Under animation the scene's own X server share of the same repeat comes off.
    ratio() {  # scene numerator denominator
        awk -v scene="$1" -v a="$2" -v b="$3" '
            $1 == "animated" && $2 == "scene" {s[++ns] = $4}
            $1 == scene && $2 == a {x[++nx] = $3 + $4}
            $1 == scene && $2 == b {y[++ny] = $3 + $4}
            END {
                for (i = 1; i <= nx; i++) {
                    off = scene == "animated" ? s[i] : 0
                    print (x[i] - off) / (y[i] - off)
                }
            }' "$results" | min_median
    }
    echo "  ratios per repeat                     min  median"
    printf '  %-34s %s\n' "still: program / shm loop" "$(ratio still program shm-loop)"
    printf '  %-34s %s\n' "still: program / timer loop" "$(ratio still program timer-loop)"
    printf '  %-34s %s\n' "still: program / send loop" "$(ratio still program send-loop)"
    printf '  %-34s %s\n' "still: send loop / timer loop" "$(ratio still send-loop timer-loop)"
    printf '  %-34s %s\n' "still: program / qt loop" "$(ratio still program qt-loop)"
    printf '  %-34s %s\n' "still: qt loop / timer loop" "$(ratio still qt-loop timer-loop)"
    if [[ -n "$compare" ]]; then
        printf '  %-34s %s\n' "still: compare / timer loop" "$(ratio still compare timer-loop)"
        printf '  %-34s %s\n' "still: compare / send loop" "$(ratio still compare send-loop)"
        printf '  %-34s %s\n' "still: program / compare" "$(ratio still program compare)"
    fi
    [[ $animated == 1 ]] || return 0
    # (Above the scene the timer loop costs next to nothing: no ratio to it under animation.)
    printf '  %-34s %s\n' "animated: program / shm loop" "$(ratio animated program shm-loop)"
    if [[ -n "$compare" ]]; then
        printf '  %-34s %s\n' "animated: program / compare" "$(ratio animated program compare)"
    fi
)

# The window's states under a full-screen animation at 30 and 60 frames a second, on a private
# display with a window manager (openbox: minimising needs one): the window shown, minimised,
# and covered whole by another window. Each figure is the program's and the X server's CPU
# above what the X server spends on the animation alone (the program stopped) in the same
# repeat; the states take turns in another order each repeat.
measure_states() (
    export RIMGLOW_SCREEN=1920x1080
    # shellcheck source=private-display.sh
    source scripts/private-display.sh
    xvfb_pid=${private_pids[0]}
    openbox --sm-disable --config-file /dev/null >/dev/null 2>&1 &
    private_pids+=("$!")
    sleep 1
    "$helper" paint-root
    # Each build: its process, its window and where the window lies (read by name below).
    # shellcheck disable=SC2034
    builds=(program)
    if [[ -n "$compare_file" ]]; then
        start_connected_program "$compare_file"
        kill -STOP "$program"
        compare_pid=$program compare_window=$window
        compare_geometry="$window_x $window_y $window_w $window_h"
        builds+=(compare)
    fi
    start_connected_program
    kill -STOP "$program"
    # shellcheck disable=SC2034
    program_pid=$program program_window=$window
    program_geometry="$window_x $window_y $window_w $window_h"
    cover=""
    uncover() {
        if [[ -n "$cover" ]]; then
            kill "$cover"
            wait "$cover" 2>/dev/null || true
            cover=""
        fi
    }
    set_state() {  # state window x y w h
        local x=$3 y=$4 w=$5 h=$6
        uncover
        case $1 in
            shown) xdotool windowactivate --sync "$2" ;;
            minimised) xdotool windowminimize --sync "$2" ;;
            covered)
                xdotool windowactivate --sync "$2"
                sleep 0.3
                # Frame and all, with room to spare.
                "$loops" cover $((x - 40)) $((y - 60)) $((w + 80)) $((h + 100)) &
                cover=$!
                private_pids+=("$cover")
                ;;
        esac
        sleep 0.5
    }
    : >"$private_tmp/results"
    states=(shown minimised covered)
    for ((r = 0; r < state_repeats; r++)); do
        for fps in 30 60; do
            "$loops" animate "$fps" &
            animator=$!
            sleep 1
            take "${fps}fps scene" "" "$state_seconds"
            for ((i = 0; i < 3; i++)); do
                state=${states[$(((i + r) % 3))]}
                for ((b = 0; b < ${#builds[@]}; b++)); do
                    # The builds take turns too; the one not measured is stopped.
                    build_name=${builds[$(((b + r) % ${#builds[@]}))]}
                    pid_var=${build_name}_pid window_var=${build_name}_window
                    geometry_var=${build_name}_geometry
                    # shellcheck disable=SC2086 # the geometry is four words
                    kill -CONT "${!pid_var}"
                    set_state "$state" "${!window_var}" ${!geometry_var}
                    sleep 1 # the ticks that fell due meanwhile; not counted
                    take "${fps}fps $state$([[ $build_name == program ]] || echo "-$build_name")" \
                        "${!pid_var}" "$state_seconds"
                    uncover
                    kill -STOP "${!pid_var}"
                done
            done
            kill "$animator"
            wait "$animator" 2>/dev/null || true
        done
    done
    for build_name in "${builds[@]}"; do
        pid_var=${build_name}_pid
        kill -CONT "${!pid_var}"
    done
    results=$private_tmp/results
    echo
    echo "Window states under a full-screen animation, $RIMGLOW_SCREEN with openbox," \
        "$state_repeats x $state_seconds s each; program and X server together above the" \
        "animation alone, share of one core in %, min and median:"
    above() {  # fps state: per repeat, (program + X server) - the scene's X server share
        awk -v f="${1}fps" -v st="$2" '
            $1 == f && $2 == "scene" {s[++ns] = $4}
            $1 == f && $2 == st {x[++nx] = $3 + $4}
            END {for (i = 1; i <= nx; i++) print x[i] - s[i]}' "$results"
    }
    rows=(shown minimised covered)
    [[ ${#builds[@]} == 1 ]] || rows+=(shown-compare minimised-compare covered-compare)
    printf '  %-18s %15s %15s\n' "" "30 fps" "60 fps"
    for st in "${rows[@]}"; do
        printf '  %-18s %15s %15s\n' "$st" "$(above 30 "$st" | min_median)" \
            "$(above 60 "$st" | min_median)"
    done
    printf '  %-18s %15s %15s\n' "scene alone" \
        "$(awk '$1 == "30fps" && $2 == "scene" {print $4}' "$results" | min_median)" \
        "$(awk '$1 == "60fps" && $2 == "scene" {print $4}' "$results" | min_median)"
    ratio_states() {  # fps numerator denominator, per repeat
        paste <(above "$1" "$2") <(above "$1" "$3") |
            awk '{print ($2 > 0 ? $1 / $2 : 0)}' | min_median
    }
    echo "  ratios per repeat                 30 fps min/median   60 fps min/median"
    for st in shown covered; do
        printf '  %-34s %s   %s\n' "$st / minimised" "$(ratio_states 30 $st minimised)" \
            "$(ratio_states 60 $st minimised)"
    done
    if [[ ${#builds[@]} != 1 ]]; then
        for st in shown minimised covered; do
            printf '  %-34s %s   %s\n' "$st: program / compare" \
                "$(ratio_states 30 $st "$st-compare")" "$(ratio_states 60 $st "$st-compare")"
        done
    fi
)

# The X11 capture tick at the program's pace, a tick every 100 ms, beside plain xcb_get_image
# paced the same way (bench_capture's paced ways, 1920x1080).
measure_paced_tick() {
    if cmake --build "$build" --target bench_capture >/dev/null 2>&1; then
        echo
        "$build/bench/bench_capture" "$state_repeats" paced
    else
        echo "(bench_capture not built: the paced capture tick is left out)"
    fi
}

[[ $sizes != none ]] || sizes=""
first=yes
for size in $sizes; do
    measure_size "$size" "$first"
    first=no
done
if [[ ${RIMGLOW_MEASURE_STATES:-1} == 1 ]]; then
    measure_states
    measure_paced_tick
fi
