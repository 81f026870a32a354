// rimglow_wayland_screenshot PROGRAM OUT.png: the setup window on a private headless Wayland
// desktop (sway, PipeWire, the desktop portal) whose screen shows coloured fields, taken with
// grim around the window. A helper of scripts/screenshot.sh.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/wayland_desktop.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using rimglow::test::Picture;
using rimglow::test::WaylandDesktop;

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool hasWindow(const WaylandDesktop& desktop) {
    return desktop.swaymsg({"-t", "get_tree"}).find("\"Rimglow-Setup\"") != std::string::npos;
}

int run(const std::string& program, const std::string& out) {
    WaylandDesktop desktop;
    // A dark desktop with a field of colour for each zone the window shows in its preview.
    Picture picture(WaylandDesktop::kWidth, WaylandDesktop::kHeight, 0x1E2132);
    picture.fillRect(0, 0, WaylandDesktop::kWidth, 220, 0xD0602A);    // top
    picture.fillRect(0, 860, WaylandDesktop::kWidth, 220, 0x2A7AD0);  // bottom
    picture.fillRect(0, 220, 260, 640, 0x8A2AD0);                     // left
    picture.fillRect(1660, 220, 260, 640, 0x2AD07A);                  // right
    picture.fillRect(760, 400, 400, 280, 0xE8D040);                   // centre
    desktop.show(picture);
    // Qt picks its Wayland plugin by itself in a Wayland session.
    unsetenv("QT_QPA_PLATFORM");
    const pid_t rimglow = spawn({program});
    bool shown = false;
    for (int k = 0; k < 400 && !shown; ++k) {
        std::this_thread::sleep_for(50ms);
        shown = hasWindow(desktop);
    }
    if (!shown) {
        kill(rimglow, SIGKILL);
        waitFor(rimglow);
        std::fprintf(stderr, "the setup window did not appear\n");
        return 1;
    }
    // Off the centre field, so that the preview shows the desktop and not the window.
    desktop.swaymsg({"[title=\"^Rimglow-Setup$\"]", "move", "position", "1060", "60"});
    std::this_thread::sleep_for(3s);  // the splash goes, the colours fade in
    const int grim = waitFor(spawn({"grim", "-g", "1000,0 920x620", out}));
    desktop.swaymsg({"[title=\"^Rimglow-Setup$\"]", "kill"});
    if (waitFor(rimglow) != 0 || grim != 0) {
        std::fprintf(stderr, "the screenshot failed (grim %d)\n", grim);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PROGRAM OUT.png\n", argv[0]);
        return 2;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
