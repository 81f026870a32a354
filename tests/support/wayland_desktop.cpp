/*
 * Builds a throwaway Wayland desktop for tests and tears it down again. A temporary folder holds
 * the runtime, XDG and log folders, the process environment is pointed at it, and a private
 * session bus, PipeWire with WirePlumber, a compositor (headless sway, mutter or KWin), a portal
 * backend, the permission store and xdg-desktop-portal start in that order, each awaited by a
 * socket or bus name. Every child goes through spawn, logs to its own file and is recorded in
 * processes_, which stopAll ends newest first before sweeping /proc and restoring the saved
 * environment. Pictures reach the screen through swaybg on sway and through a painter fed over a
 * FIFO elsewhere, and show() waits until a screenshot matches.
 */
#include "support/wayland_desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/mutter_screen.h"
#include "support/test_helpers.h"
#include "support/virtual_pointer.h"
#ifdef RIMGLOW_HAVE_FAKE_INPUT
#include "fake-input-client-protocol.h"
#endif

// The process environment, read directly so that children inherit every change setEnv made.
extern char** environ;

namespace rimglow::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The name sway gives its headless output; the sway config, the chooser script, the bg command and
// the output check all address it by this name.
constexpr const char* kOutput = "HEADLESS-1";
// The socket name mutter and KWin are told to create in the runtime folder, so its path is known
// without scanning.
constexpr const char* kWaylandSocket = "wayland-rimglow";

// The grants seeded on GNOME and KDE: a portal backend accepts only UUIDs as tokens.
constexpr const char* kGnomeToken = "7d4c0f52-3a6e-4c1b-9b2e-5f0a1e6d9c01";
constexpr const char* kKdeToken = "7d4c0f52-3a6e-4c1b-9b2e-5f0a1e6d9c02";

// Fixed install paths, checked by missingForDesktop before they are started.
constexpr const char* kGnomePortalBackend = "/usr/libexec/xdg-desktop-portal-gnome";
constexpr const char* kKdePortalBackend =
    "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
// KWin's binary is not run from here but copied into the desktop's folder first (see startKwin).
constexpr const char* kKwin = "/usr/bin/kwin_wayland";
// The share dialog of the KDE portal backend is QML from plasma-workspace and Kirigami; without
// them every Start is answered "cancelled".
constexpr const char* kKdeDialogModules[] = {
    "/usr/lib/x86_64-linux-gnu/qt5/qml/org/kde/kirigami.2",
    "/usr/lib/x86_64-linux-gnu/qt5/qml/org/kde/taskmanager",
};

// ---- a PNG of the picture, for swaybg: stored (uncompressed) deflate blocks suffice ----

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    // Built once, on first use; each entry is the CRC remainder of one byte value.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    // Inverting on entry and on return lets a previous result be passed as crc to continue the
    // checksum over more bytes.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

// PNG stores integers big endian, most significant byte first.
void putBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// A PNG chunk: the length of the data alone, then type and data, then a CRC over type plus data
// but not the length, which is why those two are gathered in typed first.
void chunk(std::vector<std::uint8_t>& out, const char* type,
           const std::vector<std::uint8_t>& data) {
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBig32(out, crc32(typed.data(), typed.size()));
}

std::vector<std::uint8_t> encodePng(const Picture& picture) {
    std::vector<std::uint8_t> raw;
    // Each row is one filter byte plus three bytes per pixel.
    raw.reserve(std::size_t(picture.height) * (1 + 3 * std::size_t(picture.width)));
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < picture.width; ++x) {
            // Only the low 24 bits are used; anything in the top byte is dropped.
            const std::uint32_t c = picture.at(x, y);
            raw.push_back(static_cast<std::uint8_t>(c >> 16));
            raw.push_back(static_cast<std::uint8_t>(c >> 8));
            raw.push_back(static_cast<std::uint8_t>(c));
        }
    }
    // The zlib stream header, followed below by stored deflate blocks and the Adler-32 trailer.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    // Adler-32 state over the uncompressed bytes: a starts at 1, b at 0, both kept modulo 65521.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    // Stored blocks hold at most 65535 bytes each; pos == 0 makes an empty picture still yield one
    // empty final block. A 1920 x 1080 picture gives 1080 rows of 5761 bytes, 6,221,880 bytes in
    // all: 94 full blocks and a last one of 61,590.
    for (std::size_t pos = 0; pos < raw.size() || pos == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        // The header byte's lowest bit marks the final block and the zero type bits mean stored;
        // then LEN and its one's complement NLEN, each little endian.
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                 raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        if (last) {
            break;
        }
    }
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // The Adler-32 checksum goes after the last block, big endian, with b in the high half.
    putBig32(z, (b << 16) | a);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBig32(header, static_cast<std::uint32_t>(picture.width));
    putBig32(header, static_cast<std::uint32_t>(picture.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
    // IHDR, one IDAT holding the whole zlib stream, then an empty IEND, in the order PNG requires.
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// ---- processes ----

struct CStrings {
    // strings owns the texts and pointers point into them, ending with the nullptr that execvpe
    // needs; the strings must not be changed or moved after construction or the pointers dangle.
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    explicit CStrings(std::vector<std::string> s) : strings(std::move(s)) {
        for (auto& text : strings) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
    }
};

// Copies environ, dropping each variable that extra names, then appends extra's entries, so extra
// wins: WLR_BACKENDS=drm in environ and {WLR_BACKENDS, headless} in extra give only
// WLR_BACKENDS=headless.
std::vector<std::string> currentEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry without '=' takes its whole text as its name.
        const std::string name = entry.substr(0, entry.find('='));
        if (extra.count(name) == 0) {
            env.push_back(entry);
        }
    }
    for (const auto& [name, value] : extra) {
        env.push_back(name + "=" + value);
    }
    return env;
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void execChild(pid_t parent, int out, int err, char** argv, char** envp) {
    // The child gets SIGKILL when the test process dies, so no part outlives it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Checked after prctl: a parent that died before it would send no signal, and getppid then no
    // longer matches.
    if (getppid() != parent) {
        _exit(127);  // the test already ended
    }
    // stdin comes from /dev/null, so no part reads the test's terminal.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // execvpe looks argv[0] up on the given PATH; a name with a slash is run as it stands.
    execvpe(argv[0], argv, envp);
    // Status 127 when exec fails, which capture reports as a failure.
    _exit(127);
}

// True while the child runs; once it ended this call reaps it, and a later call gets an error and
// also says false. Only this process's own children can be checked.
bool alive(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Waits for the child to end; SIGKILL after `limit`.
void reap(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        // ECHILD means the child was already collected elsewhere, by alive() or the sweep in
        // stopAll, and counts as ended.
        if (r == pid || (r < 0 && errno == ECHILD)) {
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    // After the limit: SIGKILL and a blocking wait, which can then no longer hang.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Runs a short command and returns what it wrote to stdout; throws when it fails or takes
// longer than `limit`.
std::string capture(const std::vector<std::string>& args, std::chrono::milliseconds limit = 10s) {
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of other children; the child gets the write end through dup2,
    // whose copy has the flag cleared.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Built before fork, so the child allocates nothing between fork and exec.
    CStrings argv(args);
    CStrings envp(currentEnvironment({}));
    // The command's stderr is dropped.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        execChild(parent, pipeFds[1], null, argv.pointers.data(), envp.pointers.data());
    }
    // The parent closes its copy of the write end, or read would never see end of file.
    close(pipeFds[1]);
    close(null);
    std::string out;
    const auto end = Clock::now() + limit;
    for (;;) {
        // Recomputed each round, so limit bounds the whole command and not each read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{pipeFds[0], POLLIN, 0};
        // On timeout or a poll failure the child is killed; waitpid below then sees a signal and
        // the call throws.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buffer[65536];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        // 0 is end of file: the command closed its stdout, usually by exiting.
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Anything but a normal exit with status 0 throws, the kill after a timeout included, and the
    // output read so far is discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed");
    }
    return out;
}

}  // namespace

// Qt draws its own frame where the desktop draws none (mutter; KWin without a decoration
// plugin): a 3 pixel border and a 30 pixel title bar.
constexpr int kQtBorder = 3;
// Used both to turn KWin's frame geometry into the client area and to aim drags at the title bar
// on GNOME.
constexpr int kQtTitleBar = 30;
constexpr int kButtonLeft = 0x110;  // BTN_LEFT

// Created on the first pointerTo and kept until stopAll; only the fields of the running desktop
// are filled.
struct WaylandDesktop::Input {
    std::unique_ptr<VirtualPointer> sway;
    // GNOME: a remote desktop session of mutter, with a screencast stream of the monitor that
    // absolute pointer positions are given in (never read).
    std::string gnomeSession;
    std::string gnomeStream;
    // KDE: KWin's fake input protocol on a connection of our own.
    wl_display* display = nullptr;
#ifdef RIMGLOW_HAVE_FAKE_INPUT
    org_kde_kwin_fake_input* fake = nullptr;
#endif
    // Only the KDE connection is closed here; the sway pointer is released by its own destructor.
    ~Input() {
        if (display != nullptr) {
            wl_display_disconnect(display);
        }
    }
};

struct WaylandDesktop::Bus {
    sd_bus* bus = nullptr;
    // sd_bus_flush_close_unref sends what is still queued before closing, and accepts a null bus.
    ~Bus() { sd_bus_flush_close_unref(bus); }
};

// Fixed names per desktop; "?" only for a value outside the enum.
const char* desktopName(Desktop desktop) {
    switch (desktop) {
        case Desktop::Sway:
            return "Sway";
        case Desktop::Gnome:
            return "Gnome";
        case Desktop::Kde:
            return "Kde";
    }
    return "?";
}

namespace {

// Looks for an executable file of that name in each PATH folder; empty entries are skipped, and an
// unset PATH falls back to /usr/bin:/bin.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Lists, comma separated, what this desktop's setup needs but the machine lacks; empty when
// nothing is missing.
std::string missingForDesktop(Desktop desktop) {
    std::vector<std::string> missing;
    const auto program = [&](const std::string& name) {
        // Absolute paths must be executable files; bare names are looked up on PATH.
        if (name.front() == '/' ? access(name.c_str(), X_OK) != 0 : !onPath(name)) {
            missing.push_back(name);
        }
    };
    for (const char* common :
         {"dbus-daemon", "pipewire", "wireplumber", "pw-cli", "/usr/libexec/xdg-desktop-portal",
          "/usr/libexec/xdg-permission-store"}) {
        program(common);
    }
    switch (desktop) {
        case Desktop::Sway:
            for (const char* name : {"sway", "swaymsg", "swaybg", "grim", "unshare",
                                     "/usr/libexec/xdg-desktop-portal-wlr"}) {
                program(name);
            }
            break;
        case Desktop::Gnome:
            program("mutter");
            program("glib-compile-schemas");
            program(kGnomePortalBackend);
            break;
        case Desktop::Kde:
            program(kKwin);
            program(kKdePortalBackend);
#ifndef RIMGLOW_HAVE_FAKE_INPUT
            // Without the fake input protocol at build time KDE always counts as lacking it,
            // whatever is installed.
            missing.push_back("plasma-wayland-protocols (when the tests were built)");
#endif
            for (const char* module : kKdeDialogModules) {
                if (!std::filesystem::exists(module)) {
                    missing.push_back(module);
                }
            }
            break;
    }
    std::string text;
    for (const std::string& name : missing) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// Without a desktop argument the desktop is sway.
WaylandDesktop::WaylandDesktop(Picker picker) : WaylandDesktop(Desktop::Sway, picker) {}

WaylandDesktop::WaylandDesktop(Desktop desktop, Picker picker) : desktop_(desktop) {
    // sway takes every picker but Dialog; GNOME and KDE take only None or Dialog.
    if ((desktop == Desktop::Sway) == (picker == Picker::Dialog) && picker != Picker::None) {
        throw std::invalid_argument("test desktop: this picker is not for this desktop");
    }
    // What sway double-forks (swaybg) is adopted by this process, so that nothing escapes.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // mkdtemp replaces the XXXXXX in place and creates the folder.
    std::string tmpl = (std::filesystem::temp_directory_path() / "rimglow-wayland-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    folder_ = tmpl;
    runtime_ = folder_ / "rt";
    std::filesystem::create_directory(runtime_);
    // The runtime folder gets mode 0700 explicitly, since create_directory applies the umask.
    chmod(runtime_.c_str(), 0700);
    for (const char* sub : {"cfg", "data", "state", "cache", "logs", "dbus-services"}) {
        std::filesystem::create_directory(folder_ / sub);
    }
    // On any failure below, the catch stops every part started so far, restores the environment
    // and removes the folder before rethrowing, because a throwing constructor never gets its
    // destructor.
    try {
        // setEnv changes this process's own environment, which every later child inherits, and
        // remembers the old value for stopAll.
        setEnv("XDG_RUNTIME_DIR", runtime_.string());
        setEnv("XDG_CONFIG_HOME", (folder_ / "cfg").string());
        setEnv("XDG_DATA_HOME", (folder_ / "data").string());
        setEnv("XDG_STATE_HOME", (folder_ / "state").string());
        setEnv("XDG_CACHE_HOME", (folder_ / "cache").string());
        setEnv("XDG_SESSION_TYPE", "wayland");
        switch (desktop_) {
            case Desktop::Sway:
                setEnv("XDG_CURRENT_DESKTOP", "sway");
                break;
            case Desktop::Gnome:
                // The portal picks its backend by the desktop's name. GTK (the share dialog)
                // without dconf and without an accessibility bus.
                setEnv("XDG_CURRENT_DESKTOP", "GNOME");
                setEnv("GSETTINGS_BACKEND", "memory");
                setEnv("GTK_A11Y", "none");
                break;
            case Desktop::Kde:
                setEnv("XDG_CURRENT_DESKTOP", "KDE");
                setEnv("KDE_FULL_SESSION", "true");
                setEnv("KDE_SESSION_VERSION", "5");
                break;
        }
        setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime_ / "bus").string());
        // Cleared so that no part reaches another display, sway instance or PipeWire before this
        // desktop sets its own.
        for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "I3SOCK",
                                 "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"}) {
            setEnv(name, "");
        }

        // 1. The session bus, with nothing to start on demand: every part is started here.
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type>\n"
            << "<listen>unix:path=" << (runtime_ / "bus").string() << "</listen>\n"
            << "<auth>EXTERNAL</auth><servicedir>" << (folder_ / "dbus-services").string()
            << "</servicedir>\n"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        // --nofork keeps the daemon in the process spawn recorded, so stop and stopAll reach it.
        spawn("dbus", {"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(),
                       "--nofork", "--nopidfile"});
        waitFor(
            "the session bus", "dbus", [&] { return std::filesystem::exists(runtime_ / "bus"); },
            5s);
        // The socket appears before the bus listens on it: connect until it answers.
        waitFor(
            "the session bus to answer", "dbus",
            [&] {
                // A fresh Bus on each try; the reset frees a failed earlier attempt. Bus-client
                // mode makes sd_bus_start do the Hello handshake, which fails until the daemon
                // serves the socket.
                bus_ = std::make_unique<Bus>();
                return sd_bus_new(&bus_->bus) >= 0 &&
                       sd_bus_set_address(bus_->bus, env_["DBUS_SESSION_BUS_ADDRESS"].c_str()) >=
                           0 &&
                       sd_bus_set_bus_client(bus_->bus, 1) >= 0 && sd_bus_start(bus_->bus) >= 0;
            },
            5s);

        // 2. PipeWire; the stream stays paused for ever without a session manager.
        spawn("pipewire", {"pipewire"});
        // pipewire-0 is PipeWire's default socket name in XDG_RUNTIME_DIR.
        waitFor(
            "PipeWire", "pipewire",
            [&] { return std::filesystem::exists(runtime_ / "pipewire-0"); }, 5s);
        spawn("wireplumber", {"wireplumber"});
        // Ready once pw-cli lists a client named wireplumber, in any case; a pw-cli that fails or
        // takes over 2 s counts as not yet.
        waitFor(
            "WirePlumber", "wireplumber",
            [&] {
                try {
                    std::string clients = capture({"pw-cli", "ls", "Client"}, 2s);
                    std::transform(
                        clients.begin(), clients.end(), clients.begin(),
                        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                    return clients.find("wireplumber") != std::string::npos;
                } catch (const std::exception&) {
                    return false;
                }
            },
            10s);

        // 3. The compositor, 4. the portal backend, the permission store (restore tokens
        // live there) and the portal. The portal reads its backend's properties once, when it
        // starts: the backend comes first.
        if (desktop_ == Desktop::Sway) {
            // On sway the portal backend comes right after the compositor, whose sockets startSway
            // has put into the environment.
            startSway();
            startPortalBackend(picker);
        } else {
            if (desktop_ == Desktop::Gnome) {
                startMutter();
            } else {
                startKwin();
            }
            // GNOME and KDE show pictures through the painter, a client of the compositor started
            // right after it.
            startPainter();
        }
        // Started before the GNOME or KDE backend and before seedGrant, which writes its entry
        // through this service.
        spawn("permission-store", {"/usr/libexec/xdg-permission-store"});
        waitFor(
            "the permission store", "permission-store",
            [&] { return hasBusName("org.freedesktop.impl.portal.PermissionStore"); }, 10s);
        if (desktop_ != Desktop::Sway) {
            // With the Dialog picker nothing is seeded: neither the permission store entry nor the
            // token file exists.
            if (picker != Picker::Dialog) {
                seedGrant();
            }
            startDesktopPortalBackend();
        }
        spawn("portal", {"/usr/libexec/xdg-desktop-portal"});
        // Ready once org.freedesktop.portal.Desktop has an owner.
        waitFor(
            "the desktop portal", "portal",
            [&] { return hasBusName("org.freedesktop.portal.Desktop"); }, 15s);
    } catch (...) {
        stopAll();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

WaylandDesktop::~WaylandDesktop() {
    stopAll();
    std::error_code ignored;
    // RIMGLOW_KEEP_TEST_DESKTOP keeps the folder with its logs; processes are stopped and the
    // environment restored either way.
    if (std::getenv("RIMGLOW_KEEP_TEST_DESKTOP") == nullptr) {
        std::filesystem::remove_all(folder_, ignored);
    }
}

// Guards the methods that only work on sway; a logic_error marks a call on the wrong desktop.
void WaylandDesktop::swayOnly(const char* what) const {
    if (desktop_ != Desktop::Sway) {
        throw std::logic_error(std::string("test desktop: ") + what + " is for sway alone");
    }
}

void WaylandDesktop::setEnv(const char* name, const std::string& value) {
    // Only the first change of a name saves the value before it, so stopAll restores what was
    // there before the desktop and not an intermediate one; an empty value unsets, in the
    // environment and in env_ alike.
    if (savedEnv_.count(name) == 0) {
        const char* old = std::getenv(name);
        savedEnv_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value.empty()) {
        unsetenv(name);
        env_.erase(name);
    } else {
        setenv(name, value.c_str(), 1);
        env_[name] = value;
    }
}

// The current environment, with every setEnv change in it.
std::vector<std::string> WaylandDesktop::environment() const {
    return currentEnvironment({});
}

pid_t WaylandDesktop::spawn(const std::string& name, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& extraEnv) {
    const std::filesystem::path log = folder_ / "logs" / (name + ".log");
    // Appended, so a part restarted under the same name keeps one log holding its stdout and
    // stderr.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) {
        throw std::runtime_error("cannot open " + log.string());
    }
    CStrings argv(args);
    CStrings envp(currentEnvironment(extraEnv));
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(out);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        execChild(parent, out, out, argv.pointers.data(), envp.pointers.data());
    }
    close(out);
    // Several entries may share one name; stop ends all of them.
    processes_.push_back({name, pid});
    return pid;
}

pid_t WaylandDesktop::pid(const std::string& part) const {
    // Searched newest first, so after a restart the current process is found; -1 when no part has
    // that name.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        if (it->name == part) {
            return it->pid;
        }
    }
    return -1;
}

void WaylandDesktop::stop(const std::string& name, int signal) {
    // Signals and reaps every process of that name, up to 3 s each before SIGKILL, and forgets
    // them.
    for (auto it = processes_.begin(); it != processes_.end();) {
        if (it->name == name) {
            kill(it->pid, signal);
            reap(it->pid, 3s);
            it = processes_.erase(it);
        } else {
            ++it;
        }
    }
}

void WaylandDesktop::stopAll() {
    // Released first, while the bus it was created on is still open.
    mutterScreen_.reset();
    // Set to -1 once closed, so a second call skips it.
    if (painterInput_ >= 0) {
        close(painterInput_);
        painterInput_ = -1;
    }
    // Newest first, the reverse of the start order, so the portal ends before its backend and the
    // compositor before PipeWire and the bus.
    while (!processes_.empty()) {
        const Process last = processes_.back();
        processes_.pop_back();
        kill(last.pid, SIGTERM);
        reap(last.pid, 3s);
    }
    // Whatever still runs with this desktop's runtime folder (swaybg, a chooser) goes too, and
    // every child that ended is collected.
    const std::string mark = "XDG_RUNTIME_DIR=" + runtime_.string();
    // Two rounds: SIGTERM first, then after 100 ms SIGKILL for whatever still carries the mark.
    for (int round = 0; round < 2; ++round) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            // Only numeric entries of /proc are processes.
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            const pid_t pid = std::stoi(name);
            // environ is NUL separated; a process that ended, or whose environ cannot be read,
            // gives "" and is passed over.
            const std::string env = readFileText(entry.path() / "environ");
            bool ours = false;
            // Each round starts right after a NUL; comparing with mark plus '\0' matches the whole
            // entry, so a longer runtime path that merely begins with this one is not taken.
            for (std::size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
                if (env.compare(at, mark.size() + 1, mark + '\0') == 0) {
                    ours = true;
                    break;
                }
                if (env.find('\0', at) == std::string::npos) {
                    break;
                }
            }
            // This process carries the same variable and is left out.
            if (ours && pid != getpid()) {
                kill(pid, round == 0 ? SIGTERM : SIGKILL);
            }
        }
        std::this_thread::sleep_for(100ms);
        // Collects every child that ended, orphans adopted as subreaper included, so none stay
        // zombies.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    input_.reset();
    bus_.reset();
    // Puts back each variable setEnv changed: its saved value, or unset where there was none.
    for (const auto& [name, value] : savedEnv_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    savedEnv_.clear();
}

std::string WaylandDesktop::logTail(const std::string& name) const {
    const std::string log = readFileText(folder_ / "logs" / (name + ".log"));
    // The last 1500 bytes of a part's log, all of it when shorter, "" when there is none.
    return log.size() > 1500 ? log.substr(log.size() - 1500) : log;
}

void WaylandDesktop::waitFor(const std::string& what, const std::string& log,
                             const std::function<bool()>& condition,
                             std::chrono::milliseconds limit) const {
    // Polls every 20 ms; on timeout the error names what was awaited, the limit and the tail of
    // the given part's log.
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) {
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("test desktop: " + what + " did not come up within " +
                             std::to_string(limit.count()) + " ms; " + log + " log:\n" +
                             logTail(log));
}

bool WaylandDesktop::hasBusName(const std::string& name) const {
    int has = 0;
    sd_bus_message* reply = nullptr;
    // Asks the bus daemon whether the name has an owner; a failing call counts as no owner, so
    // this can be polled while a part starts.
    if (sd_bus_call_method(bus_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                           name.c_str()) < 0) {
        return false;
    }
    sd_bus_message_read(reply, "b", &has);
    sd_bus_message_unref(reply);
    return has != 0;
}

void WaylandDesktop::startSway() {
    const std::filesystem::path config = folder_ / "sway.conf";
    // No Xwayland, no borders and no focus following the pointer, so windows sit exactly where
    // moved and a parked pointer changes no focus; the output has the desktop's fixed size at 0 0.
    std::ofstream(config) << "xwayland disable\n"
                             "default_border none\n"
                             "default_floating_border none\n"
                             "focus_follows_mouse no\n"
                          << "output " << kOutput << " mode " << kWidth << "x" << kHeight
                          << "@60Hz position 0 0 bg #202020 solid_color\n";
    // Sockets of an earlier sway are removed, or the search below could pick a stale one.
    for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 || name.rfind("sway-ipc.", 0) == 0) {
            std::filesystem::remove(entry.path());
        }
    }
    // Cleared so this process sees no older value while the new sway starts.
    setEnv("WAYLAND_DISPLAY", "");
    setEnv("SWAYSOCK", "");
    // sway 1.7 refuses to run as root; in a user namespace of its own it is "nobody" and
    // still serves this process's clients.
    const pid_t sway = spawn("sway", {"unshare", "--user", "sway", "-c", config.string()},
                             {{"WLR_BACKENDS", "headless"},
                              {"WLR_RENDERER", "pixman"},
                              {"WLR_LIBINPUT_NO_DEVICES", "1"}});
    std::string display;
    std::string ipc;
    // unshare without --fork runs sway in its own process, so the pid from spawn is the one in the
    // IPC socket's name; a sway that died keeps the check false until the limit, and the error
    // then shows its log.
    waitFor(
        "sway", "sway",
        [&] {
            if (!alive(sway)) {
                return false;
            }
            for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) {
                    display = name;
                }
                if (name.rfind("sway-ipc.", 0) == 0 &&
                    name.find("." + std::to_string(sway) + ".sock") != std::string::npos) {
                    ipc = entry.path().string();
                }
            }
            return !display.empty() && !ipc.empty();
        },
        10s);
    setEnv("WAYLAND_DISPLAY", display);
    setEnv("SWAYSOCK", ipc);
    // swaymsg fails until the IPC socket answers; HEADLESS-1 in its output means the output is up.
    waitFor(
        "sway's output", "sway",
        [&] {
            try {
                return swaymsg({"-t", "get_outputs"}).find(kOutput) != std::string::npos;
            } catch (const std::exception&) {
                return false;
            }
        },
        10s);
}

void WaylandDesktop::writeGnomeSettings() {
    // New windows open centred, where the tests find them (GSettings in memory take their
    // defaults from the compiled schemas; these are Debian's with one default changed).
    const std::filesystem::path schemas = folder_ / "schemas";
    std::filesystem::create_directory(schemas);
    // Only schema sources and overrides are copied, so the compiled file is built from them alone.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/glib-2.0/schemas")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".xml") || name.ends_with(".override")) {
            std::filesystem::copy_file(entry.path(), schemas / name);
        }
    }
    std::ofstream(schemas / "zz-rimglow-tests.gschema.override")
        << "[org.gnome.mutter]\ncenter-new-windows=true\n";
    // Compiles every copied schema into this folder; 30 s for that whole set.
    capture({"glib-compile-schemas", schemas.string()}, 30s);
    // GSettings in every later child read these schemas instead of the system's.
    setEnv("GSETTINGS_SCHEMA_DIR", schemas.string());
}

void WaylandDesktop::startMutter() {
    writeGnomeSettings();
    // mutter runs as any user, without a seat or a GPU (llvmpipe through surfaceless EGL); the
    // virtual monitor is "Meta-0".
    spawn("mutter", {"mutter", "--headless", "--no-x11", "--virtual-monitor",
                     std::to_string(kWidth) + "x" + std::to_string(kHeight), "--wayland-display",
                     kWaylandSocket});
    // Ready once both mutter's socket and its ScreenCast interface exist; screenshots on GNOME
    // need the latter.
    waitFor(
        "mutter", "mutter",
        [&] {
            return std::filesystem::exists(runtime_ / kWaylandSocket) &&
                   hasBusName("org.gnome.Mutter.ScreenCast");
        },
        20s);
    setEnv("WAYLAND_DISPLAY", kWaylandSocket);
}

void WaylandDesktop::startKwin() {
    // Debian gives kwin_wayland the file capability cap_sys_resource, and where that is not in
    // the bounding set (containers) it cannot be started at all; a copy has no capability.
    const std::filesystem::path kwin = folder_ / "kwin_wayland";
    // copy_file throws when the copy already exists, so this runs once per desktop folder.
    std::filesystem::copy_file(kKwin, kwin);
    // Breeze, KWin's decoration, is not installed, and its fallback draws shadows wide enough
    // to reach the zones at the screen's edges: no server-side decorations at all (Qt then
    // draws its own title bar, as on GNOME).
    std::ofstream(folder_ / "cfg" / "kwinrc") << "[org.kde.kdecoration2]\nNoPlugin=true\n";
    // The restricted protocols (the portal backend's screencast, the tests' fake input) and
    // screenshots for any client; the shim lets the virtual output's screencasts get frames.
    spawn("kwin",
          {kwin.string(), "--virtual", "--width", std::to_string(kWidth), "--height",
           std::to_string(kHeight), "--socket", kWaylandSocket, "--no-lockscreen",
           "--no-global-shortcuts", "--no-kactivities"},
          {{"LD_PRELOAD", RIMGLOW_KWIN_SHIM},
           {"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"},
           {"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1"}});
    // Ready once both the socket and org.kde.KWin exist.
    waitFor(
        "KWin", "kwin",
        [&] {
            return std::filesystem::exists(runtime_ / kWaylandSocket) && hasBusName("org.kde.KWin");
        },
        30s);
    setEnv("WAYLAND_DISPLAY", kWaylandSocket);
}

void WaylandDesktop::startPainter() {
    const std::filesystem::path fifo = folder_ / "painter.in";
    // Created with mode 0600.
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make " + fifo.string());
    }
    // Read and write, so that opening never waits for the painter.
    painterInput_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (painterInput_ < 0) {
        throw std::runtime_error("cannot open " + fifo.string());
    }
    // The painter gets the FIFO path and reads "number width height file" lines from it (see
    // show).
    spawn("painter", {RIMGLOW_TEST_PAINTER, fifo.string()});
    // Starts with the same grey that sway's config gives its output, and waits until it is on
    // screen.
    show(Picture(kWidth, kHeight, 0x202020));
}

void WaylandDesktop::seedGrant() {
    // The permission store's entry as the desktop's portal backend writes it after a user
    // shared the monitor and allowed restoring: app "" (a program outside a sandbox) may, and
    // the data names the monitor in the backend's own form.
    sd_bus_message* raw = nullptr;
    const char* token = desktop_ == Desktop::Gnome ? kGnomeToken : kKdeToken;
    // Set(table, create, id, app_permissions, data): table "screencast", create true, the token as
    // id, app "" granted ["yes"]; the data variant is appended per desktop below.
    int r = sd_bus_message_new_method_call(bus_->bus, &raw,
                                           "org.freedesktop.impl.portal.PermissionStore",
                                           "/org/freedesktop/impl/portal/PermissionStore",
                                           "org.freedesktop.impl.portal.PermissionStore", "Set");
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> m(raw, sd_bus_message_unref);
    if (r >= 0) {
        r = sd_bus_message_append(m.get(), "sbsa{sas}", "screencast", 1, token, 1, "", 1, "yes");
    }
    if (r >= 0 && desktop_ == Desktop::Gnome) {
        // ("GNOME", 1, <(created, last used, [(monitor, persistent, <the monitor's match>)])>)
        const auto now =
            static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
        // Microseconds since the epoch, used as both creation and last-use time.
        r = sd_bus_message_append(m.get(), "v", "(suv)", "GNOME", 1u, "(xxa(uuv))", now, now, 1, 0u,
                                  1u, "s", "MetaVendor:MetaVirtualMonitor:0x00");
    } else if (r >= 0) {
        // ("KDE", 1, <the QDataStream of {"outputs": ["0x0"], "windows": []}>): "0x0" is
        // KWin's virtual output, the same after every start.
        // QDataStream: the map's size, then each key (QString: byte length, UTF-16 big
        // endian) and value (QVariant: type id, null flag, contents).
        std::vector<std::uint8_t> data = {0, 0, 0, 2};
        // A QString: a 32-bit big-endian byte count of which only the last byte is set, so texts
        // of at most 127 characters, then each ASCII character as two bytes with the high byte
        // zero.
        const auto text = [&](const std::string& t) {
            data.insert(data.end(), {0, 0, 0, static_cast<std::uint8_t>(2 * t.size())});
            for (const char c : t) {
                data.insert(data.end(), {0, static_cast<std::uint8_t>(c)});
            }
        };
        text("outputs");
        data.insert(data.end(), {0, 0, 0, 9, 0, 0, 0, 0, 1});  // QVariantList of one
        data.insert(data.end(), {0, 0, 0, 10, 0});             // QVariant(QString)
        text("0x0");
        text("windows");
        data.insert(data.end(), {0, 0, 0, 11, 0, 0, 0, 0, 0});  // an empty QStringList
        // Opened by hand because the variant holds a struct that holds another variant of bytes;
        // the three closes below match the three opens.
        const char* types[] = {"(suv)", "suv"};
        r = sd_bus_message_open_container(m.get(), 'v', types[0]);
        if (r >= 0) {
            r = sd_bus_message_open_container(m.get(), 'r', types[1]);
        }
        if (r >= 0) {
            r = sd_bus_message_append(m.get(), "su", "KDE", 1u);
        }
        if (r >= 0) {
            r = sd_bus_message_open_container(m.get(), 'v', "ay");
        }
        if (r >= 0) {
            r = sd_bus_message_append_array(m.get(), 'y', data.data(), data.size());
        }
        for (int level = 0; level < 3 && r >= 0; ++level) {
            r = sd_bus_message_close_container(m.get());
        }
    }
    sd_bus_error error{};
    if (r >= 0) {
        // Timeout of 10 s, in microseconds.
        r = sd_bus_call(bus_->bus, m.get(), 10000000, &error, nullptr);
    }
    // The bus error's message when there is one, else the errno text of r.
    const std::string why = error.message != nullptr ? error.message : std::strerror(-r);
    sd_bus_error_free(&error);
    if (r < 0) {
        throw std::runtime_error("test desktop: cannot seed the screencast grant: " + why);
    }
    // The token also goes to a file under this desktop's XDG_STATE_HOME, matching the entry just
    // stored.
    const std::filesystem::path tokenFile =
        folder_ / "state" / "Orvanta" / "VELDRIX" / "Rimglow.screencast-token";
    std::filesystem::create_directories(tokenFile.parent_path());
    std::ofstream(tokenFile) << token << "\n";
}

void WaylandDesktop::startDesktopPortalBackend() {
    if (desktop_ == Desktop::Gnome) {
        // Its share dialog is a GTK window on the compositor.
        spawn("xdp-gnome", {kGnomePortalBackend});
        // Ready once the backend owns its bus name.
        waitFor(
            "the GNOME portal backend", "xdp-gnome",
            [&] { return hasBusName("org.freedesktop.impl.portal.desktop.gnome"); }, 15s);
    } else {
        // Its share dialog is Qt Quick on llvmpipe. Qt's threaded render loop sometimes
        // crashes in Mesa's EGL when the dialog closes (SIGSEGV in the QSGRenderThread,
        // about one run in twenty), which the tests would take for the portal dying;
        // the basic loop renders on the dialog's own thread.
        spawn("xdp-kde", {kKdePortalBackend},
              {{"QT_QPA_PLATFORM", "wayland"}, {"QSG_RENDER_LOOP", "basic"}});
        waitFor(
            "the KDE portal backend", "xdp-kde",
            [&] { return hasBusName("org.freedesktop.impl.portal.desktop.kde"); }, 15s);
    }
}

void WaylandDesktop::writePortalConfig(Picker picker) const {
    const std::filesystem::path chooser = folder_ / "picker";
    // The chooser logs one line per run to picker.log, counted by pickerRuns, then either fails
    // for Cancel or prints the output name.
    std::ofstream(chooser) << "#!/bin/sh\necho run >> '" << (folder_ / "picker.log").string()
                           << "'\n"
                           << (picker == Picker::Cancel ? "exit 1\n"
                                                        : std::string("echo ") + kOutput + "\n");
    chmod(chooser.c_str(), 0755);
    std::ofstream config(folder_ / "xdpw.conf");
    // Caps the backend's screencasts at 30 frames per second.
    config << "[screencast]\nmax_fps=30\n";
    if (picker == Picker::None) {
        // None: the backend takes the output by name and runs no chooser.
        config << "output_name=" << kOutput << "\nchooser_type=none\n";
    } else {
        config << "chooser_type=simple\nchooser_cmd=" << chooser.string() << "\n";
    }
}

void WaylandDesktop::startPortalBackend(Picker picker) {
    writePortalConfig(picker);
    // RIMGLOW_KEEP_TEST_DESKTOP keeps the folder with the logs; the portal backend then
    // writes everything it does.
    std::vector<std::string> args = {"/usr/libexec/xdg-desktop-portal-wlr", "-c",
                                     (folder_ / "xdpw.conf").string()};
    if (std::getenv("RIMGLOW_KEEP_TEST_DESKTOP") != nullptr) {
        args.insert(args.end(), {"-l", "DEBUG"});
    }
    spawn("xdpw", args, {{"LD_PRELOAD", RIMGLOW_XDPW_SHIM}});
    // Ready once the backend owns its bus name.
    waitFor(
        "the portal backend", "xdpw",
        [&] { return hasBusName("org.freedesktop.impl.portal.desktop.wlr"); }, 10s);
}

void WaylandDesktop::restartPortalBackend(Picker picker) {
    swayOnly(__func__);
    stop("xdpw");
    // Waits for the old owner to leave, or the check in startPortalBackend could pass on it.
    waitFor(
        "the old portal backend to leave", "xdpw",
        [&] { return !hasBusName("org.freedesktop.impl.portal.desktop.wlr"); }, 5s);
    startPortalBackend(picker);
}

void WaylandDesktop::killCompositor() {
    swayOnly(__func__);
    // SIGKILL, so sway ends without any cleanup of its own.
    stop("sway", SIGKILL);
    // The portal backend loses its compositor and ends; one that hangs on is stopped.
    const pid_t xdpw = pid("xdpw");
    const auto end = Clock::now() + 3s;
    // A pid of -1, when no backend runs, skips the wait.
    while (xdpw > 0 && alive(xdpw) && Clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    // Ends it if still there and drops its entry either way.
    stop("xdpw");
}

void WaylandDesktop::startCompositor() {
    swayOnly(__func__);
    Picker picker = Picker::None;
    // The picker comes back from the files writePortalConfig left: a simple chooser whose script
    // has "exit 1" is Cancel, any other simple chooser Choose, no chooser None.
    const std::string config = readFileText(folder_ / "xdpw.conf");
    if (config.find("chooser_type=simple") != std::string::npos) {
        picker = readFileText(folder_ / "picker").find("exit 1") != std::string::npos
                     ? Picker::Cancel
                     : Picker::Choose;
    }
    startSway();
    // The new sway starts with its plain grey; the last picture is shown again before the backend
    // returns.
    redraw();
    startPortalBackend(picker);
}

int WaylandDesktop::pickerRuns() const {
    swayOnly(__func__);
    const std::string log = readFileText(folder_ / "picker.log");
    // One line per chooser run; 0 when the log does not exist.
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
}

std::string WaylandDesktop::swaymsg(const std::vector<std::string>& args) const {
    swayOnly(__func__);
    std::vector<std::string> command = {"swaymsg"};
    command.insert(command.end(), args.begin(), args.end());
    // Uses the SWAYSOCK that startSway set; throws when swaymsg exits non-zero or takes over 10 s.
    return capture(command);
}

std::vector<std::uint8_t> WaylandDesktop::kwinScreenshot() const {
    // KWin writes the picture (QImage RGB32 or ARGB32: B, G, R, A bytes) into a pipe whose
    // writing end goes with the call; the size comes with the answer.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    sd_bus_message* raw = nullptr;
    int r =
        sd_bus_message_new_method_call(bus_->bus, &raw, "org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                       "org.kde.KWin.ScreenShot2", "CaptureArea");
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> m(raw, sd_bus_message_unref);
    if (r >= 0) {
        // The area from 0,0 over the whole output, without the cursor and at native resolution;
        // the pipe's write end goes along as a Unix fd.
        r = sd_bus_message_append(m.get(), "iiuua{sv}h", 0, 0, unsigned(kWidth), unsigned(kHeight),
                                  2, "include-cursor", "b", 0, "native-resolution", "b", 1, fds[1]);
    }
    sd_bus_message* reply = nullptr;
    if (r >= 0) {
        r = sd_bus_call(bus_->bus, m.get(), 10000000, nullptr, &reply);
    }
    // Closed once the call returned, so reads see end of file when KWin has closed its copy too.
    close(fds[1]);
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> answer(reply,
                                                                            sd_bus_message_unref);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    // Reads width, height and stride as u from the answer's a{sv}; other keys, or values of
    // another type, are skipped.
    if (r >= 0 && sd_bus_message_enter_container(reply, 'a', "{sv}") > 0) {
        while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(reply, "s", &key);
            std::uint32_t* into = std::strcmp(key, "width") == 0    ? &width
                                  : std::strcmp(key, "height") == 0 ? &height
                                  : std::strcmp(key, "stride") == 0 ? &stride
                                                                    : nullptr;
            if (into == nullptr || sd_bus_message_read(reply, "v", "u", into) < 0) {
                sd_bus_message_skip(reply, "v");
            }
            sd_bus_message_exit_container(reply);
        }
    }
    // Sized by the reported stride, which may exceed four bytes per pixel with padding at each
    // row's end.
    std::vector<std::uint8_t> image(std::size_t(stride) * height);
    std::size_t got = 0;
    const auto end = Clock::now() + 10s;
    // Reads until the buffer is full, end of file or 10 s; a poll timing out after 1 s only loops
    // to recheck the deadline.
    while (r >= 0 && got < image.size() && Clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) {
            continue;
        }
        const ssize_t n = read(fds[0], image.data() + got, image.size() - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    // Anything short of a complete picture of the desktop's size gives an empty result, which
    // show() takes as not shown yet.
    if (r < 0 || width != unsigned(kWidth) || height != unsigned(kHeight) || got < image.size()) {
        return {};
    }
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = image.data() + std::size_t(y) * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            // Bytes 2, 1 and 0 of each B, G, R, A pixel give R, G, B; alpha is dropped.
            rgb.insert(rgb.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x]});
        }
    }
    return rgb;
}

std::vector<std::uint8_t> WaylandDesktop::screenshot() const {
    if (desktop_ == Desktop::Kde) {
        return kwinScreenshot();
    }
    if (desktop_ == Desktop::Gnome) {
        if (!mutterScreen_) {
            // Created on first use and kept, so the stream keeps running between screenshots.
            mutterScreen_ = std::make_unique<MutterScreen>(bus_->bus);
        }
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgb = mutterScreen_->rgb(width, height);
        // Empty until a frame of the monitor's full size arrived.
        return width == kWidth && height == kHeight ? rgb : std::vector<std::uint8_t>();
    }
    // grim writes the whole layout as binary PPM to stdout.
    const std::string ppm = capture({"grim", "-t", "ppm", "-"});
    // "P6\n<w> <h>\n255\n" then RGB
    std::istringstream header(ppm);
    std::string magic;
    int w = 0;
    int h = 0;
    int max = 0;
    header >> magic >> w >> h >> max;
    // tellg stops just after the maxval; one whitespace byte follows. For "P6\n1920 1080\n255\n"
    // it stops at 16 and the pixels start at 17.
    const auto start = static_cast<std::size_t>(header.tellg()) + 1;
    if (magic != "P6" || max != 255 || ppm.size() < start + std::size_t(w) * h * 3) {
        return {};
    }
    return {ppm.begin() + static_cast<std::ptrdiff_t>(start), ppm.end()};
}

void WaylandDesktop::show(const Picture& picture, const std::vector<Area>& covered) {
    // Kept for redraw(), which shows it again after sway restarts.
    shown_ = std::make_unique<Picture>(picture);
    // Compares each pixel outside the covered areas with the screenshot's RGB at the same
    // position; a short screenshot or any mismatch means not yet.
    const auto shown = [&] {
        const std::vector<std::uint8_t> screen = screenshot();
        if (screen.size() < picture.pixels.size() * 3) {
            return false;
        }
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const bool hidden = std::any_of(covered.begin(), covered.end(), [&](const Area& a) {
                    return x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
                });
                const std::uint32_t c = picture.at(x, y);
                const std::uint8_t* p = screen.data() + (std::size_t(y) * picture.width + x) * 3;
                if (!hidden && (p[0] != std::uint8_t(c >> 16) || p[1] != std::uint8_t(c >> 8) ||
                                p[2] != std::uint8_t(c))) {
                    return false;
                }
            }
        }
        return true;
    };
    if (desktop_ != Desktop::Sway) {
        // The painter's buffer as it is: XRGB8888 in this machine's (little endian) order.
        const int number = ++generation_;
        const std::filesystem::path file = folder_ / ("picture-" + std::to_string(number) + ".raw");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.pixels.data()),
                   static_cast<std::streamsize>(picture.pixels.size() * sizeof(std::uint32_t)));
        const std::string line = std::to_string(number) + " " + std::to_string(picture.width) +
                                 " " + std::to_string(picture.height) + " " + file.string() + "\n";
        // One line per picture on the FIFO: number, width, height, file.
        if (write(painterInput_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("test desktop: the painter does not listen");
        }
        // The painter logs "PAINTED <n> <w>x<h>" with the screen's size, e.g. "PAINTED 3
        // 1920x1080" for the third picture when kWidth is 1920 and kHeight 1080.
        const std::string painted = "PAINTED " + std::to_string(number) + " " +
                                    std::to_string(kWidth) + "x" + std::to_string(kHeight) + "\n";
        waitFor(
            "the picture on the screen", "painter",
            [&] {
                return readFileText(folder_ / "logs" / "painter.log").find(painted) !=
                       std::string::npos;
            },
            10s);
        std::error_code ignored;
        // The file can go once the painter reported drawing it.
        std::filesystem::remove(file, ignored);
        // Then waits until the compositor's own picture matches, which is what tests read.
        waitFor("the picture on the screen", desktop_ == Desktop::Kde ? "kwin" : "mutter", shown,
                10s);
        return;
    }
    const std::filesystem::path file =
        folder_ / ("picture-" + std::to_string(++generation_) + ".png");
    const std::vector<std::uint8_t> png = encodePng(picture);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // center places the picture unscaled in the middle; one of the output's size fills it exactly.
    swaymsg({"output", kOutput, "bg", file.string(), "center"});
    // sway shows grey while swaybg restarts: wait for the picture itself.
    waitFor("the picture on the screen", "sway", shown, 10s);
}

void WaylandDesktop::redraw() {
    if (shown_) {
        // A copy first: show() replaces shown_, which would free the picture it was still reading.
        const Picture again = *shown_;
        show(again);
    }
}

// Calls a method of the remote desktop session pointerTo created, so input_ must exist first;
// arguments follow signature as sd-bus varargs, nullptr sends none; 5 s timeout, and failures
// throw with mutter's error text.
void WaylandDesktop::gnomeCall(const char* method, const char* signature, ...) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus_->bus, &raw, "org.gnome.Mutter.RemoteDesktop",
                                           input_->gnomeSession.c_str(),
                                           "org.gnome.Mutter.RemoteDesktop.Session", method);
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> m(raw, sd_bus_message_unref);
    if (r >= 0 && signature != nullptr) {
        va_list args;
        va_start(args, signature);
        r = sd_bus_message_appendv(m.get(), signature, args);
        va_end(args);
    }
    sd_bus_error error{};
    if (r >= 0) {
        r = sd_bus_call(bus_->bus, m.get(), 5000000, &error, nullptr);
    }
    const std::string why = error.message != nullptr ? error.message : std::strerror(-r);
    sd_bus_error_free(&error);
    if (r < 0) {
        throw std::runtime_error(std::string("test desktop: mutter's ") + method + ": " + why);
    }
}

namespace {

// A method call on the session bus that returns an object path.
std::string callForPath(sd_bus* bus, const char* destination, const char* path,
                        const char* interface, const char* method,
                        const std::function<int(sd_bus_message*)>& arguments) {
    sd_bus_message* raw = nullptr;
    // arguments appends the call's parameters and returns a negative errno on failure; the path is
    // copied into text before the reply is freed, since result points into it.
    int r = sd_bus_message_new_method_call(bus, &raw, destination, path, interface, method);
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> m(raw, sd_bus_message_unref);
    if (r >= 0) {
        r = arguments(m.get());
    }
    sd_bus_error error{};
    sd_bus_message* reply = nullptr;
    if (r >= 0) {
        r = sd_bus_call(bus, m.get(), 5000000, &error, &reply);
    }
    const char* result = nullptr;
    if (r >= 0) {
        r = sd_bus_message_read(reply, "o", &result);
    }
    std::string text = r >= 0 ? result : "";
    const std::string why = error.message != nullptr ? error.message : std::strerror(-r);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0) {
        throw std::runtime_error(std::string("test desktop: ") + method + ": " + why);
    }
    return text;
}

}  // namespace

void WaylandDesktop::pointerTo(int x, int y) {
    // Input is set up on the first call, for the running desktop only.
    if (!input_) {
        input_ = std::make_unique<Input>();
        switch (desktop_) {
            case Desktop::Sway:
                input_->sway = std::make_unique<VirtualPointer>();
                break;
            case Desktop::Gnome: {
                const char* rd = "org.gnome.Mutter.RemoteDesktop";
                const char* sc = "org.gnome.Mutter.ScreenCast";
                // The session's object path, which gnomeCall addresses.
                input_->gnomeSession =
                    callForPath(bus_->bus, rd, "/org/gnome/Mutter/RemoteDesktop", rd,
                                "CreateSession", [](sd_bus_message*) { return 0; });
                char* id = nullptr;
                if (sd_bus_get_property_string(bus_->bus, rd, input_->gnomeSession.c_str(),
                                               "org.gnome.Mutter.RemoteDesktop.Session",
                                               "SessionId", nullptr, &id) < 0) {
                    throw std::runtime_error("test desktop: no remote desktop session id");
                }
                const std::string sessionId = id;
                std::free(id);
                // A screencast session tied to the remote desktop by its id; absolute motion needs
                // a stream, so the monitor Meta-0 is recorded.
                const std::string screenCast = callForPath(
                    bus_->bus, sc, "/org/gnome/Mutter/ScreenCast", sc, "CreateSession",
                    [&](sd_bus_message* m) {
                        return sd_bus_message_append(m, "a{sv}", 1, "remote-desktop-session-id",
                                                     "s", sessionId.c_str());
                    });
                input_->gnomeStream = callForPath(
                    bus_->bus, sc, screenCast.c_str(), "org.gnome.Mutter.ScreenCast.Session",
                    "RecordMonitor", [](sd_bus_message* m) {
                        return sd_bus_message_append(m, "sa{sv}", "Meta-0", 0);
                    });
                gnomeCall("Start", nullptr);
                break;
            }
            case Desktop::Kde: {
#ifdef RIMGLOW_HAVE_FAKE_INPUT
                input_->display = wl_display_connect(nullptr);
                if (input_->display == nullptr) {
                    throw std::runtime_error("test desktop: no connection to KWin");
                }
                // Capture-less lambdas convert to the C function pointers the listener needs; the
                // fake input is bound at the advertised version, at most 4.
                static const wl_registry_listener listener = {
                    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
                        auto& in = *static_cast<Input*>(data);
                        if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
                            in.fake = static_cast<org_kde_kwin_fake_input*>(
                                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface,
                                                 std::min<std::uint32_t>(version, 4)));
                        }
                    },
                    [](void*, wl_registry*, std::uint32_t) {}};
                wl_registry* registry = wl_display_get_registry(input_->display);
                wl_registry_add_listener(registry, &listener, input_.get());
                wl_display_roundtrip(input_->display);
                if (input_->fake == nullptr) {
                    throw std::runtime_error("test desktop: KWin offers no fake input");
                }
                org_kde_kwin_fake_input_authenticate(input_->fake, "rimglow tests",
                                                     "the tests' pointer");
                // The round trip makes sure KWin handled the authentication before the first
                // event.
                wl_display_roundtrip(input_->display);
#else
                throw std::runtime_error(
                    "test desktop: built without KWin's fake input protocol "
                    "(plasma-wayland-protocols)");
#endif
                break;
            }
        }
    }
    switch (desktop_) {
        case Desktop::Sway:
            input_->sway->moveTo(x, y);
            break;
        case Desktop::Gnome:
            // Coordinates are taken relative to the recorded Meta-0 stream.
            gnomeCall("NotifyPointerMotionAbsolute", "sdd", input_->gnomeStream.c_str(), double(x),
                      double(y));
            break;
        case Desktop::Kde:
#ifdef RIMGLOW_HAVE_FAKE_INPUT
            // Coordinates as Wayland fixed point; the round trip makes sure KWin handled the
            // motion before returning.
            org_kde_kwin_fake_input_pointer_motion_absolute(input_->fake, wl_fixed_from_int(x),
                                                            wl_fixed_from_int(y));
            wl_display_roundtrip(input_->display);
#endif
            break;
    }
}

void WaylandDesktop::pointerButton(bool pressed) {
    switch (desktop_) {
        case Desktop::Sway:
            // sway's pointer offers only whole clicks, so separate presses throw.
            throw std::logic_error("test desktop: sway's pointer only clicks");
        case Desktop::Gnome:
            // The left button, pressed as 1 and released as 0.
            gnomeCall("NotifyPointerButton", "ib", kButtonLeft, pressed ? 1 : 0);
            break;
        case Desktop::Kde:
#ifdef RIMGLOW_HAVE_FAKE_INPUT
            org_kde_kwin_fake_input_button(input_->fake, kButtonLeft, pressed ? 1 : 0);
            wl_display_roundtrip(input_->display);
#endif
            break;
    }
}

void WaylandDesktop::click(int x, int y) {
    pointerTo(x, y);
    if (desktop_ == Desktop::Sway) {
        input_->sway->click(x, y);
        return;
    }
    // 50 ms before the press and again before the release.
    std::this_thread::sleep_for(50ms);
    pointerButton(true);
    std::this_thread::sleep_for(50ms);
    pointerButton(false);
}

void WaylandDesktop::drag(int fromX, int fromY, int toX, int toY) {
    pointerTo(fromX, fromY);
    // Pauses between steps give the window time to see each event.
    std::this_thread::sleep_for(100ms);
    pointerButton(true);
    std::this_thread::sleep_for(150ms);
    // Through a point between: a drag starts once the pointer moves a little.
    pointerTo((fromX + toX) / 2, (fromY + toY) / 2);
    std::this_thread::sleep_for(150ms);
    pointerTo(toX, toY);
    std::this_thread::sleep_for(150ms);
    pointerButton(false);
    std::this_thread::sleep_for(100ms);
}

std::optional<WaylandDesktop::Area> WaylandDesktop::swayWindow(const std::string& title) const {
    // -r prints raw JSON.
    std::string tree = swaymsg({"-r", "-t", "get_tree"});
    // Without blanks, whichever way sway lays the JSON out.
    std::erase_if(tree, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
    // The first node whose name equals title exactly.
    const auto name = tree.find("\"name\":\"" + title + "\"");
    if (name == std::string::npos) {
        return std::nullopt;
    }
    // The node's own rectangle comes before its name.
    const auto rect = tree.rfind("\"rect\":{", name);
    static const std::regex numbers(
        R"("rect":\{"x":(-?\d+),"y":(-?\d+),"width":(\d+),"height":(\d+)\})");
    std::smatch match;
    if (rect == std::string::npos) {
        return std::nullopt;
    }
    // 120 characters cover one rect object with its four numbers, e.g.
    // "rect":{"x":-1920,"y":0,"width":1920,"height":1080}.
    const std::string part = tree.substr(rect, 120);
    if (!std::regex_search(part, match, numbers)) {
        return std::nullopt;
    }
    // x, y, width and height in that order, as the regex captured them.
    return Area{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
}

void WaylandDesktop::kwinScript(const std::string& body) {
    // Each script gets a new number, so its name clashes with no script already loaded; loadScript
    // registers the file and start runs it.
    const std::string name = "rimglow-test-" + std::to_string(++scripts_);
    const std::filesystem::path file = folder_ / (name + ".js");
    std::ofstream(file) << body;
    sd_bus_error error{};
    int r = sd_bus_call_method(bus_->bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                               "loadScript", &error, nullptr, "ss", file.c_str(), name.c_str());
    if (r >= 0) {
        r = sd_bus_call_method(bus_->bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                               "start", &error, nullptr, "");
    }
    const std::string why = error.message != nullptr ? error.message : std::strerror(-r);
    sd_bus_error_free(&error);
    if (r < 0) {
        throw std::runtime_error("test desktop: KWin script: " + why);
    }
}

std::optional<WaylandDesktop::Area> WaylandDesktop::kwinWindow(const std::string& title,
                                                               std::optional<Area> moveTo) {
    // The script writes the frame (Qt's own, KWin draws none) to KWin's log.
    const std::string mark = "rimglow-window-" + std::to_string(scripts_ + 1);
    std::ostringstream js;
    js << "var cs = workspace.clientList();\n"
          "for (var i = 0; i < cs.length; i++) {\n"
          "  var c = cs[i];\n"
          "  if (c.caption == \""
       << title << "\") {\n";
    if (moveTo) {
        // Moves the frame and keeps its size.
        js << "    c.frameGeometry = {x: " << moveTo->x << ", y: " << moveTo->y
           << ", width: c.frameGeometry.width, height: c.frameGeometry.height};\n";
    }
    js << "    var g = c.frameGeometry;\n"
          "    print(\""
       << mark
       << " \" + g.x + \" \" + g.y + \" \" + g.width + \" \" + g.height);\n"
          "  }\n"
          "}\n"
          "print(\""
       << mark << " end\");\n";
    kwinScript(js.str());
    std::string log;
    waitFor(
        "KWin's script", "kwin",
        [&] {
            log = readFileText(folder_ / "logs" / "kwin.log");
            // Ready once the script's end line is in KWin's log.
            return log.find(mark + " end") != std::string::npos;
        },
        5s);
    static const std::regex numbers(R"( (-?\d+) (-?\d+) (\d+) (\d+)\n)");
    // The first line of this mark: a window's geometry, or the end line when no window matched,
    // which the regex then rejects.
    const auto at = log.find(mark + " ");
    std::smatch match;
    const std::string line =
        log.substr(at + mark.size(), log.find('\n', at) - at - mark.size() + 1);
    if (!std::regex_match(line, match, numbers)) {
        return std::nullopt;
    }
    // Frame to client area: a frame at 100,200 sized 806 x 633 gives a client area at 103,230
    // sized 800 x 600.
    return Area{std::stoi(match[1]) + kQtBorder, std::stoi(match[2]) + kQtTitleBar,
                std::stoi(match[3]) - 2 * kQtBorder, std::stoi(match[4]) - kQtTitleBar - kQtBorder};
}

WaylandDesktop::Area WaylandDesktop::placeWindow(const std::string& title, int x, int y, int width,
                                                 int height, std::chrono::milliseconds limit) {
    std::optional<Area> area;
    switch (desktop_) {
        case Desktop::Sway:
            waitFor(
                "the window " + title, "sway", [&] { return swayWindow(title).has_value(); },
                limit);
            // The title anchored at both ends, so only that exact title moves.
            swaymsg({"[title=\"^" + title + "$\"]", "move", "position", std::to_string(x),
                     std::to_string(y)});
            waitFor(
                "the window " + title + " at its place", "sway",
                [&] {
                    area = swayWindow(title);
                    return area && area->x == x && area->y == y;
                },
                5s);
            return *area;
        case Desktop::Kde:
            waitFor(
                "the window " + title, "kwin",
                [&] { return kwinWindow(title, std::nullopt).has_value(); }, limit);
            waitFor(
                "the window " + title + " at its place", "kwin",
                [&] {
                    // KWin is given the frame's place: a client area at (x, y) needs the frame 3
                    // to the left and 30 up.
                    area = kwinWindow(title, Area{x - kQtBorder, y - kQtTitleBar, 0, 0});
                    return area && area->x == x && area->y == y;
                },
                5s);
            return *area;
        case Desktop::Gnome:
            break;
    }
    // GNOME: the pointer rests in the screen's middle over the painter until a window opens
    // over it there; the window is centred, so its title bar is known and dragged to the place
    // asked; the painter under the middle again shows the window went.
    const auto lastPointer = [&] {
        const std::string log = readFileText(folder_ / "logs" / "painter.log");
        const auto at = log.rfind("POINTER ");
        return at == std::string::npos ? std::string() : log.substr(at + 8, 5);
    };
    const int midX = kWidth / 2;
    const int midY = kHeight / 2;
    pointerTo(midX, midY);
    // The program's splash comes and goes first: the window is there once the middle stayed
    // covered for longer than a splash stays.
    std::string seen;
    auto quietSince = Clock::now();
    // Any change to the painter's log restarts the 2.5 s quiet time.
    waitFor(
        "a window over the screen's middle", "painter",
        [&] {
            const std::string log = readFileText(folder_ / "logs" / "painter.log");
            if (log != seen) {
                seen = log;
                quietSince = Clock::now();
            }
            return lastPointer() == "leave" && Clock::now() - quietSince > 2500ms;
        },
        limit);
    const int frameW = width + 2 * kQtBorder;
    const int frameH = height + kQtTitleBar + kQtBorder;
    const int grabX = frameW / 3;  // on the bar, clear of its buttons on the right
    const int grabY = kQtTitleBar / 2;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // From the grab point of the centred frame to the same point of a frame whose client area
        // starts at (x, y): for 800 x 600 on 1920 x 1080 the frame is 806 x 633, so the drag goes
        // from (825, 238), to (365, 85) for x = y = 100.
        drag((kWidth - frameW) / 2 + grabX, (kHeight - frameH) / 2 + grabY, x - kQtBorder + grabX,
             y - kQtTitleBar + grabY);
        // Back in the middle: "enter" means the painter is uncovered there, so the window moved
        // away.
        pointerTo(midX, midY);
        try {
            waitFor(
                "the screen's middle free again", "painter",
                [&] { return lastPointer() == "enter"; }, 2s);
            // Returns the asked area without measuring it.
            return Area{x, y, width, height};
        } catch (const std::runtime_error&) {
        }
    }
    throw std::runtime_error("test desktop: the window " + title + " could not be moved");
}

bool WaylandDesktop::windowAt(int x, int y) {
    if (desktop_ == Desktop::Sway) {
        throw std::logic_error("test desktop: windowAt is for GNOME and KDE");
    }
    const auto lastPointer = [&] {
        const std::string log = readFileText(folder_ / "logs" / "painter.log");
        const auto at = log.rfind("POINTER ");
        return at == std::string::npos ? std::string() : log.substr(at + 8, 5);
    };
    // Off and back on: the painter hears of the pointer again whatever lay there before.
    pointerTo(x < kWidth / 2 ? kWidth - 2 : 1, y < kHeight / 2 ? kHeight - 2 : 1);
    std::this_thread::sleep_for(200ms);
    pointerTo(x, y);
    std::this_thread::sleep_for(300ms);
    // "leave" last means the painter lost the pointer, so something else covers (x, y); the waits
    // give the painter time to log.
    return lastPointer() == "leave";
}

bool WaylandDesktop::running(const std::string& part) const {
    const pid_t id = pid(part);
    // Looked up by name; false when no such part was started or it has ended.
    return id > 0 && alive(id);
}

void WaylandDesktop::closeWindow(const std::string& title) {
    switch (desktop_) {
        case Desktop::Sway:
            // Matches the exact title only.
            swaymsg({"[title=\"^" + title + "$\"]", "kill"});
            break;
        case Desktop::Kde:
            kwinScript(
                "var cs = workspace.clientList();\n"
                "for (var i = 0; i < cs.length; i++) {\n"
                "  if (cs[i].caption == \"" +
                title +
                "\") cs[i].closeWindow();\n"
                "}\n");
            break;
        case Desktop::Gnome: {
            // The focused window (the one just placed): mutter's own key for closing.
            constexpr std::uint32_t kAlt = 0xffe9;
            constexpr std::uint32_t kF4 = 0xffc1;
            // Keys go to the focused window; Alt down, F4 down, F4 up, Alt up in that order form
            // the chord.
            pointerTo(kWidth / 2, kHeight / 2);
            gnomeCall("NotifyKeyboardKeysym", "ub", kAlt, 1);
            gnomeCall("NotifyKeyboardKeysym", "ub", kF4, 1);
            gnomeCall("NotifyKeyboardKeysym", "ub", kF4, 0);
            gnomeCall("NotifyKeyboardKeysym", "ub", kAlt, 0);
            break;
        }
    }
}

}  // namespace rimglow::test
