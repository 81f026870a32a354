#pragma once

#include <memory>
#include <string>

#include "engine/screen_source.h"
#include "output/connection.h"
#include "setup/key_store.h"

// The one place that knows which platform backends exist.
namespace rimglow::platform {

// The ways of reading the screen that a build can hold.
enum class ScreenBackend {
    Wayland,  // the desktop portal's screen cast
    X11,      // XCB on the X server named by DISPLAY (XWayland included)
    Win32,    // GDI on the Windows desktop
};

// Which of them this build holds: a build option each.
struct BuiltScreenBackends {
    bool wayland = false;
    bool x11 = false;
    bool win32 = false;
};

// What tells the kind of desktop session the program was started in. An empty text counts
// as an unset variable.
struct SessionEnvironment {
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string display;         // DISPLAY
};

// The backends of this build.
BuiltScreenBackends builtScreenBackends();
// The session variables of this process.
SessionEnvironment sessionEnvironment();

// The backend that reads the screen of this session: on Windows the desktop; in a Wayland
// session the Wayland backend, or else X11 through XWayland when DISPLAY is set; otherwise X11
// when DISPLAY is set. Throws rimglow::Error, saying what is missing, when none of the built
// backends fits the session.
ScreenBackend chooseScreenBackend(const SessionEnvironment& session,
                                  const BuiltScreenBackends& built);

// The screen of the user's session, by chooseScreenBackend. Throws rimglow::Error when no
// backend fits the session or the chosen one cannot reach its display.
std::unique_ptr<engine::ScreenSource> makeScreenSource();
// A TCP connection to the lighting server (Winsock on Windows, else POSIX sockets).
std::unique_ptr<output::Connection> makeConnection();
// The per-user settings store: on Windows the registry (HKEY_CURRENT_USER), elsewhere the
// file $XDG_CONFIG_HOME/Orvanta/VELDRIX/Rimglow.reg.
std::unique_ptr<setup::KeyStore> makeUserKeyStore();

}  // namespace rimglow::platform
