#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/picture.h"

namespace rimglow::test {

class MutterScreen;

// The desktops the Wayland tests run on, each headless, as their portal backends come in
// Debian 12.
enum class Desktop {
    Sway,   // sway 1.7 and xdg-desktop-portal-wlr
    Gnome,  // mutter 43 and xdg-desktop-portal-gnome
    Kde,    // KWin 5.27 (KDE Plasma) and xdg-desktop-portal-kde
};
// "Sway", "Gnome", "Kde": the name of a test case.
const char* desktopName(Desktop desktop);
// What this machine lacks to run the desktop (its programs, from scripts/install-deps.sh
// desktops); empty when nothing.
std::string missingForDesktop(Desktop desktop);

// A private Wayland desktop for one test, headless and without a GPU: its own session bus,
// PipeWire with WirePlumber, the compositor on a virtual 1920 x 1080 output, and the desktop
// portal with the desktop's own backend. sway shows the test's pictures as its background;
// on GNOME and KDE a fullscreen window (tests/support/wayland_painter.cpp) shows them, and
// (unless Picker::Dialog) the permission store holds a grant for the monitor whose token is
// already in the program's token file, so that no share dialog opens. While it lives, this
// process's environment points at it (XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
// WAYLAND_DISPLAY, the XDG folders...), so that code under test finds it as it would find a
// user's desktop; the old environment comes back when it goes.
//
// Every process it starts is stopped when it goes, and dies with this process if the test
// crashes or is killed (parent-death signal; this process adopts what sway double-forks).
// Every wait is bounded: a part that does not come up throws std::runtime_error with the end
// of its log.
class WaylandDesktop {
  public:
    // How the portal backend's output picker behaves, standing in for the desktop's dialog.
    enum class Picker {
        None,    // no dialog: the one output is shared at once (never counted)
        Choose,  // a picker that is counted and chooses the output
        Cancel,  // a picker that is counted and cancels, as a user pressing "Cancel"
        Dialog,  // GNOME, KDE: no grant is seeded; the desktop's own dialog opens, and the
                 // test answers it with clicks
    };

    explicit WaylandDesktop(Picker picker = Picker::None);
    // Choose and Cancel are sway's, Dialog GNOME's and KDE's.
    explicit WaylandDesktop(Desktop desktop, Picker picker = Picker::None);
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;

    Desktop desktop() const { return desktop_; }

    // The folder that holds the desktop's runtime folder, configuration and logs.
    const std::filesystem::path& folder() const { return folder_; }
    // XDG_STATE_HOME of the desktop's user.
    std::filesystem::path stateHome() const { return folder_ / "state"; }
    // The environment of a program started on this desktop.
    std::vector<std::string> environment() const;

    // An area of the screen by its corner and size.
    struct Area {
        int x, y, width, height;
    };

    // Shows the picture on the whole output and waits until the screen shows it exactly,
    // except in the `covered` areas (windows over it): read with grim on sway, through KWin's
    // screenshot interface on KDE and a screencast straight from mutter on GNOME.
    void show(const Picture& picture, const std::vector<Area>& covered = {});
    // The screen as it is now: R, G, B bytes, rows top to bottom, kWidth x kHeight; empty
    // while it cannot be read (on GNOME before mutter's first frame).
    std::vector<std::uint8_t> screen() const { return screenshot(); }
    // Shows a solid colour.
    void show(std::uint32_t rgb) { show(Picture(kWidth, kHeight, rgb)); }
    // Shows the last picture again: a change of the screen that changes no pixel in the end,
    // for a portal backend that sends frames only when the screen is redrawn.
    void redraw();

    // Input as a user's, on every desktop (sway: a wlroots virtual pointer; GNOME: mutter's
    // remote desktop; KDE: KWin's fake input): a click of the left button at the screen pixel
    // (x, y), and (GNOME, KDE) a drag with the left button held.
    void click(int x, int y);
    void drag(int fromX, int fromY, int toX, int toY);

    // Waits up to `limit` for the window titled `title`, moves it so that its content (without
    // the title bar that the desktop or Qt draws) begins at (x, y), and returns the content's
    // area. Throws std::runtime_error when the window does not come or does not move. mutter
    // tells no program where windows are: on GNOME the window is found by its covering the
    // screen's middle (the desktop centres new windows), dragged by Qt's title bar, and taken
    // to have Qt's frame around content of `width` x `height`.
    Area placeWindow(const std::string& title, int x, int y, int width, int height,
                     std::chrono::milliseconds limit);
    // Closes the window as the user would from the desktop (GNOME: Alt+F4).
    void closeWindow(const std::string& title);
    // GNOME, KDE: whether a window (not the picture) lies at the screen pixel (x, y); the
    // pointer is moved there.
    bool windowAt(int x, int y);
    // Whether a part (see pid) still runs.
    bool running(const std::string& part) const;

    // How often the picker was shown since the desktop started (sway).
    int pickerRuns() const;

    // sway only, from here to swaymsg. The compositor dies at once (SIGKILL), as in a crash;
    // waits until it is gone and its portal backend has ended with it.
    void killCompositor();
    // A new compositor and portal backend, showing the last picture.
    void startCompositor();
    // The portal backend ends and a new one starts with the given picker.
    void restartPortalBackend(Picker picker);

    // The process id of one part: "sway", "mutter", "kwin", "pipewire", "xdpw", "xdp-gnome",
    // "xdp-kde" (the portal backends), "painter", ...
    pid_t pid(const std::string& part) const;

    // swaymsg with the given arguments; returns its output, throws when it fails.
    std::string swaymsg(const std::vector<std::string>& args) const;

  private:
    struct Process {
        std::string name;
        pid_t pid = -1;
    };

    pid_t spawn(const std::string& name, const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& extraEnv = {});
    void stop(const std::string& name, int signal = SIGTERM);
    void stopAll();
    void waitFor(const std::string& what, const std::string& log,
                 const std::function<bool()>& condition, std::chrono::milliseconds limit) const;
    bool hasBusName(const std::string& name) const;
    void startSway();
    void startMutter();
    void startKwin();
    void startPainter();
    void seedGrant();
    void startDesktopPortalBackend();
    void startPortalBackend(Picker picker);
    void writePortalConfig(Picker picker) const;
    std::vector<std::uint8_t> screenshot() const;
    std::vector<std::uint8_t> kwinScreenshot() const;
    void swayOnly(const char* what) const;
    std::optional<Area> swayWindow(const std::string& title) const;
    std::optional<Area> kwinWindow(const std::string& title, std::optional<Area> moveTo);
    void kwinScript(const std::string& body);
    void gnomeCall(const char* method, const char* signature, ...);
    void pointerButton(bool pressed);
    void pointerTo(int x, int y);
    void writeGnomeSettings();
    void setEnv(const char* name, const std::string& value);
    std::string logTail(const std::string& name) const;

    Desktop desktop_ = Desktop::Sway;
    std::filesystem::path folder_;
    std::filesystem::path runtime_;
    std::vector<Process> processes_;
    std::map<std::string, std::optional<std::string>> savedEnv_;
    std::map<std::string, std::string> env_;  // what this desktop sets
    struct Bus;
    std::unique_ptr<Bus> bus_;
    std::unique_ptr<Picture> shown_;
    int generation_ = 0;     // pictures written so far, for fresh file names
    int painterInput_ = -1;  // the painter's FIFO (GNOME, KDE)
    struct Input;
    std::unique_ptr<Input> input_;                        // made at the first click
    mutable std::unique_ptr<MutterScreen> mutterScreen_;  // GNOME: made at the first look
    int scripts_ = 0;  // KWin scripts run so far, for fresh names
};

}  // namespace rimglow::test
