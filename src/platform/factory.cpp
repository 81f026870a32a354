// The only file that knows which platform backends exist. Each backend is a build option
// (RIMGLOW_WITH_X11, RIMGLOW_WITH_WAYLAND, RIMGLOW_WITH_WIN32, given as 0 or 1); the screen
// backend is chosen at run time among those built in, by the session the program runs in.
#include "platform/factory.h"

#include <cstdlib>
#include <stdexcept>

#include "common/error.h"

#if !defined(RIMGLOW_WITH_X11) || !defined(RIMGLOW_WITH_WAYLAND) || !defined(RIMGLOW_WITH_WIN32)
#error "The build defines RIMGLOW_WITH_X11, RIMGLOW_WITH_WAYLAND and RIMGLOW_WITH_WIN32 as 0 or 1"
#endif

#if RIMGLOW_WITH_WIN32
#include "platform/win32/gdi_screen_source.h"
#include "platform/win32/registry_key_store.h"
#include "platform/win32/winsock_connection.h"
#else
#include "platform/posix/file_key_store.h"
#include "platform/posix/socket_connection.h"
#endif

#if RIMGLOW_WITH_X11
#include "platform/x11/x11_screen_source.h"
#endif
#if RIMGLOW_WITH_WAYLAND
#include "platform/wayland/wayland_screen_source.h"
#endif

namespace rimglow::platform {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool isWaylandSession(const SessionEnvironment& session) {
    return !session.waylandDisplay.empty() || session.sessionType == "wayland";
}

[[noreturn]] void throwNoSession(const char* reason) {
    throw Error(std::string("Keine unterstützte Bildschirmsitzung gefunden: ") + reason);
}

}  // namespace

BuiltScreenBackends builtScreenBackends() {
    return {.wayland = RIMGLOW_WITH_WAYLAND != 0,
            .x11 = RIMGLOW_WITH_X11 != 0,
            .win32 = RIMGLOW_WITH_WIN32 != 0};
}

SessionEnvironment sessionEnvironment() {
    return {.waylandDisplay = variable("WAYLAND_DISPLAY"),
            .sessionType = variable("XDG_SESSION_TYPE"),
            .display = variable("DISPLAY")};
}

ScreenBackend chooseScreenBackend(const SessionEnvironment& session,
                                  const BuiltScreenBackends& built) {
    // Windows has one desktop and no session variables to read.
    if (built.win32) {
        return ScreenBackend::Win32;
    }
    const bool hasDisplay = !session.display.empty();
    const bool wayland = isWaylandSession(session);
    if (wayland && built.wayland) {
        return ScreenBackend::Wayland;
    }
    // In a Wayland session this is XWayland, which shows what the compositor gives X clients.
    // It is how a build without the Wayland backend has always read such a session.
    if (hasDisplay && built.x11) {
        return ScreenBackend::X11;
    }

    if (!built.wayland && !built.x11) {
        throwNoSession("Rimglow wurde ohne Bildschirmzugriff gebaut");
    }
    if (!built.x11) {
        throwNoSession(
            "Rimglow braucht eine Wayland-Sitzung, aber WAYLAND_DISPLAY ist nicht gesetzt");
    }
    if (wayland) {
        throwNoSession(
            "in einer Wayland-Sitzung braucht Rimglow XWayland, aber DISPLAY ist nicht gesetzt");
    }
    if (built.wayland) {
        throwNoSession("weder WAYLAND_DISPLAY noch DISPLAY ist gesetzt");
    }
    throwNoSession("Rimglow braucht eine X11-Sitzung, aber DISPLAY ist nicht gesetzt");
}

std::unique_ptr<engine::ScreenSource> makeScreenSource() {
    const SessionEnvironment session = sessionEnvironment();
    switch (chooseScreenBackend(session, builtScreenBackends())) {
#if RIMGLOW_WITH_WAYLAND
        case ScreenBackend::Wayland:
            return std::make_unique<wayland::WaylandScreenSource>();
#endif
#if RIMGLOW_WITH_X11
        case ScreenBackend::X11:
            return std::make_unique<x11::X11ScreenSource>(session.display);
#endif
#if RIMGLOW_WITH_WIN32
        case ScreenBackend::Win32:
            return std::make_unique<win32::GdiScreenSource>();
#endif
        default:
            break;
    }
    // chooseScreenBackend names only backends of this build.
    throw std::logic_error("a screen backend was chosen that this build does not hold");
}

std::unique_ptr<output::Connection> makeConnection() {
#if RIMGLOW_WITH_WIN32
    return std::make_unique<win32::WinsockConnection>();
#else
    return std::make_unique<SocketConnection>();
#endif
}

std::unique_ptr<setup::KeyStore> makeUserKeyStore() {
#if RIMGLOW_WITH_WIN32
    return std::make_unique<win32::RegistryKeyStore>();
#else
    return std::make_unique<FileKeyStore>(userConfigHome());
#endif
}

}  // namespace rimglow::platform
