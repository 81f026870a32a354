# Sourced by the screenshot and measurement scripts: starts a private Xvfb of the size given
# in RIMGLOW_SCREEN (default 1920x1080), exports DISPLAY and a throw-away XDG_CONFIG_HOME,
# and stops everything it started when the script ends. Started processes go into
# private_pids, which the exit trap ends one by one, the
# last started first.
private_tmp=$(mktemp -d)
private_pids=()
private_cleanup() {
    local i
    for ((i = ${#private_pids[@]} - 1; i >= 0; i--)); do  # last started first: Xvfb goes last
        kill "${private_pids[i]}" 2>/dev/null || true
        kill -CONT "${private_pids[i]}" 2>/dev/null || true  # a stopped one ends only then
        wait "${private_pids[i]}" 2>/dev/null || true
    done
    rm -rf "$private_tmp"
}
trap private_cleanup EXIT

Xvfb -displayfd 3 -screen 0 "${RIMGLOW_SCREEN:-1920x1080}x24" -nolisten tcp -noreset 3>"$private_tmp/display" \
    >/dev/null 2>&1 &
private_pids+=("$!")
for _ in $(seq 100); do
    [[ -s "$private_tmp/display" ]] && break
    sleep 0.1
done
[[ -s "$private_tmp/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$private_tmp/display")"
export XDG_CONFIG_HOME="$private_tmp/config"
export QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME"

# Prints the id of the visible setup window once it is there.
setup_window_id() {
    timeout 30 xdotool search --sync --onlyvisible --name '^Rimglow-Setup$' | head -n 1
}
