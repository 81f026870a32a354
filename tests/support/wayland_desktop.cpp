#include "support/wayland_desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace rimglow::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kOutput = "HEADLESS-1";

// ---- a PNG of the picture, for swaybg: stored (uncompressed) deflate blocks suffice ----

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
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
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

void putBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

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
    raw.reserve(std::size_t(picture.height) * (1 + 3 * std::size_t(picture.width)));
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t c = picture.at(x, y);
            raw.push_back(static_cast<std::uint8_t>(c >> 16));
            raw.push_back(static_cast<std::uint8_t>(c >> 8));
            raw.push_back(static_cast<std::uint8_t>(c));
        }
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::size_t pos = 0; pos < raw.size() || pos == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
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
    putBig32(z, (b << 16) | a);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBig32(header, static_cast<std::uint32_t>(picture.width));
    putBig32(header, static_cast<std::uint32_t>(picture.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// ---- processes ----

struct CStrings {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    explicit CStrings(std::vector<std::string> s) : strings(std::move(s)) {
        for (auto& text : strings) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
    }
};

std::vector<std::string> currentEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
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
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);  // the test already ended
    }
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execvpe(argv[0], argv, envp);
    _exit(127);
}

bool alive(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Waits for the child to end; SIGKILL after `limit`.
void reap(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        const pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Runs a short command and returns what it wrote to stdout; throws when it fails or takes
// longer than `limit`.
std::string capture(const std::vector<std::string>& args, std::chrono::milliseconds limit = 10s) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    CStrings argv(args);
    CStrings envp(currentEnvironment({}));
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        execChild(parent, pipeFds[1], null, argv.pointers.data(), envp.pointers.data());
    }
    close(pipeFds[1]);
    close(null);
    std::string out;
    const auto end = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buffer[65536];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed");
    }
    return out;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void Picture::fillRect(int x, int y, int w, int h, std::uint32_t colour) {
    for (int row = std::max(y, 0); row < std::min(y + h, height); ++row) {
        for (int col = std::max(x, 0); col < std::min(x + w, width); ++col) {
            rgb[std::size_t(row) * width + col] = colour;
        }
    }
}

struct WaylandDesktop::Bus {
    sd_bus* bus = nullptr;
    ~Bus() { sd_bus_flush_close_unref(bus); }
};

WaylandDesktop::WaylandDesktop(Picker picker) {
    // What sway double-forks (swaybg) is adopted by this process, so that nothing escapes.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string tmpl = (std::filesystem::temp_directory_path() / "rimglow-wayland-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    folder_ = tmpl;
    runtime_ = folder_ / "rt";
    std::filesystem::create_directory(runtime_);
    chmod(runtime_.c_str(), 0700);
    for (const char* sub : {"cfg", "data", "state", "cache", "logs", "dbus-services"}) {
        std::filesystem::create_directory(folder_ / sub);
    }
    try {
        setEnv("XDG_RUNTIME_DIR", runtime_.string());
        setEnv("XDG_CONFIG_HOME", (folder_ / "cfg").string());
        setEnv("XDG_DATA_HOME", (folder_ / "data").string());
        setEnv("XDG_STATE_HOME", (folder_ / "state").string());
        setEnv("XDG_CACHE_HOME", (folder_ / "cache").string());
        setEnv("XDG_CURRENT_DESKTOP", "sway");
        setEnv("XDG_SESSION_TYPE", "wayland");
        setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime_ / "bus").string());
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
        spawn("dbus", {"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(),
                       "--nofork", "--nopidfile"});
        waitFor(
            "the session bus", "dbus", [&] { return std::filesystem::exists(runtime_ / "bus"); },
            5s);
        // The socket appears before the bus listens on it: connect until it answers.
        waitFor(
            "the session bus to answer", "dbus",
            [&] {
                bus_ = std::make_unique<Bus>();
                return sd_bus_new(&bus_->bus) >= 0 &&
                       sd_bus_set_address(bus_->bus, env_["DBUS_SESSION_BUS_ADDRESS"].c_str()) >=
                           0 &&
                       sd_bus_set_bus_client(bus_->bus, 1) >= 0 && sd_bus_start(bus_->bus) >= 0;
            },
            5s);

        // 2. PipeWire; the stream stays paused for ever without a session manager.
        spawn("pipewire", {"pipewire"});
        waitFor(
            "PipeWire", "pipewire",
            [&] { return std::filesystem::exists(runtime_ / "pipewire-0"); }, 5s);
        spawn("wireplumber", {"wireplumber"});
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
        // live there) and the portal.
        startSway();
        startPortalBackend(picker);
        spawn("permission-store", {"/usr/libexec/xdg-permission-store"});
        waitFor(
            "the permission store", "permission-store",
            [&] { return hasBusName("org.freedesktop.impl.portal.PermissionStore"); }, 10s);
        spawn("portal", {"/usr/libexec/xdg-desktop-portal"});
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
    if (std::getenv("RIMGLOW_KEEP_TEST_DESKTOP") == nullptr) {
        std::filesystem::remove_all(folder_, ignored);
    }
}

void WaylandDesktop::setEnv(const char* name, const std::string& value) {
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

std::vector<std::string> WaylandDesktop::environment() const {
    return currentEnvironment({});
}

pid_t WaylandDesktop::spawn(const std::string& name, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& extraEnv) {
    const std::filesystem::path log = folder_ / "logs" / (name + ".log");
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
    processes_.push_back({name, pid});
    return pid;
}

pid_t WaylandDesktop::pid(const std::string& part) const {
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        if (it->name == part) {
            return it->pid;
        }
    }
    return -1;
}

void WaylandDesktop::stop(const std::string& name, int signal) {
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
    while (!processes_.empty()) {
        const Process last = processes_.back();
        processes_.pop_back();
        kill(last.pid, SIGTERM);
        reap(last.pid, 3s);
    }
    // Whatever still runs with this desktop's runtime folder (swaybg, a chooser) goes too, and
    // every child that ended is collected.
    const std::string mark = "XDG_RUNTIME_DIR=" + runtime_.string();
    for (int round = 0; round < 2; ++round) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            const pid_t pid = std::stoi(name);
            const std::string env = readFile(entry.path() / "environ");
            bool ours = false;
            for (std::size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
                if (env.compare(at, mark.size() + 1, mark + '\0') == 0) {
                    ours = true;
                    break;
                }
                if (env.find('\0', at) == std::string::npos) {
                    break;
                }
            }
            if (ours && pid != getpid()) {
                kill(pid, round == 0 ? SIGTERM : SIGKILL);
            }
        }
        std::this_thread::sleep_for(100ms);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    bus_.reset();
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
    const std::string log = readFile(folder_ / "logs" / (name + ".log"));
    return log.size() > 1500 ? log.substr(log.size() - 1500) : log;
}

void WaylandDesktop::waitFor(const std::string& what, const std::string& log,
                             const std::function<bool()>& condition,
                             std::chrono::milliseconds limit) const {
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
    std::ofstream(config) << "xwayland disable\n"
                             "default_border none\n"
                             "default_floating_border none\n"
                             "focus_follows_mouse no\n"
                          << "output " << kOutput << " mode " << kWidth << "x" << kHeight
                          << "@60Hz position 0 0 bg #202020 solid_color\n";
    for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 || name.rfind("sway-ipc.", 0) == 0) {
            std::filesystem::remove(entry.path());
        }
    }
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

void WaylandDesktop::writePortalConfig(Picker picker) const {
    const std::filesystem::path chooser = folder_ / "picker";
    std::ofstream(chooser) << "#!/bin/sh\necho run >> '" << (folder_ / "picker.log").string()
                           << "'\n"
                           << (picker == Picker::Cancel ? "exit 1\n"
                                                        : std::string("echo ") + kOutput + "\n");
    chmod(chooser.c_str(), 0755);
    std::ofstream config(folder_ / "xdpw.conf");
    config << "[screencast]\nmax_fps=30\n";
    if (picker == Picker::None) {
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
    waitFor(
        "the portal backend", "xdpw",
        [&] { return hasBusName("org.freedesktop.impl.portal.desktop.wlr"); }, 10s);
}

void WaylandDesktop::restartPortalBackend(Picker picker) {
    stop("xdpw");
    waitFor(
        "the old portal backend to leave", "xdpw",
        [&] { return !hasBusName("org.freedesktop.impl.portal.desktop.wlr"); }, 5s);
    startPortalBackend(picker);
}

void WaylandDesktop::killCompositor() {
    stop("sway", SIGKILL);
    // The portal backend loses its compositor and ends; one that hangs on is stopped.
    const pid_t xdpw = pid("xdpw");
    const auto end = Clock::now() + 3s;
    while (xdpw > 0 && alive(xdpw) && Clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    stop("xdpw");
}

void WaylandDesktop::startCompositor() {
    Picker picker = Picker::None;
    const std::string config = readFile(folder_ / "xdpw.conf");
    if (config.find("chooser_type=simple") != std::string::npos) {
        picker = readFile(folder_ / "picker").find("exit 1") != std::string::npos ? Picker::Cancel
                                                                                  : Picker::Choose;
    }
    startSway();
    redraw();
    startPortalBackend(picker);
}

int WaylandDesktop::pickerRuns() const {
    const std::string log = readFile(folder_ / "picker.log");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
}

std::string WaylandDesktop::swaymsg(const std::vector<std::string>& args) const {
    std::vector<std::string> command = {"swaymsg"};
    command.insert(command.end(), args.begin(), args.end());
    return capture(command);
}

std::vector<std::uint8_t> WaylandDesktop::screenshot() const {
    const std::string ppm = capture({"grim", "-t", "ppm", "-"});
    // "P6\n<w> <h>\n255\n" then RGB
    std::istringstream header(ppm);
    std::string magic;
    int w = 0;
    int h = 0;
    int max = 0;
    header >> magic >> w >> h >> max;
    const auto start = static_cast<std::size_t>(header.tellg()) + 1;
    if (magic != "P6" || max != 255 || ppm.size() < start + std::size_t(w) * h * 3) {
        return {};
    }
    return {ppm.begin() + static_cast<std::ptrdiff_t>(start), ppm.end()};
}

void WaylandDesktop::show(const Picture& picture, const std::vector<Area>& covered) {
    shown_ = std::make_unique<Picture>(picture);
    const std::filesystem::path file =
        folder_ / ("picture-" + std::to_string(++generation_) + ".png");
    const std::vector<std::uint8_t> png = encodePng(picture);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const auto shown = [&] {
        const std::vector<std::uint8_t> screen = screenshot();
        if (screen.size() < picture.rgb.size() * 3) {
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
    swaymsg({"output", kOutput, "bg", file.string(), "center"});
    // sway shows grey while swaybg restarts: wait for the picture itself.
    waitFor("the picture on the screen", "sway", shown, 10s);
}

void WaylandDesktop::redraw() {
    if (shown_) {
        const Picture again = *shown_;
        show(again);
    }
}

}  // namespace rimglow::test
