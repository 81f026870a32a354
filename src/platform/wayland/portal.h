#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/posix/unique_fd.h"

namespace rimglow::platform::wayland {

// Why the desktop gave no screen.
enum class PortalFailure {
    NoPortal,  // no ScreenCast portal on the session bus (or none that shares monitors)
    Refused,   // the user refused or cancelled the desktop's picker
    Failed,    // the portal or its backend failed
};

class PortalError : public Error {
  public:
    PortalError(PortalFailure failure, const std::string& detail)
        : Error(detail), failure_(failure) {}
    PortalFailure failure() const { return failure_; }

  private:
    PortalFailure failure_;
};

// Thrown out of a wait when the owner asked the session to stop.
struct PortalInterrupted {};

// What Start handed over: the PipeWire node of the monitor, its size in pixels (0 when the
// portal did not say) and the token that restores the choice without a picker next time
// (empty when the portal keeps no choices).
struct ScreenCastStream {
    std::uint32_t node = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string restoreToken;
};

// One session of the desktop portal's ScreenCast interface over the session bus (sd-bus):
// CreateSession, SelectSources for one monitor, Start, OpenPipeWireRemote. Every wait can be
// cut short through `wake` (an eventfd or pipe made readable by the owner), so that a picker
// left open never holds up the program's end. Not thread-safe: one thread drives it.
class ScreenCastPortal {
  public:
    // Throws PortalError (NoPortal) without a session bus.
    explicit ScreenCastPortal(int wake);
    ~ScreenCastPortal();  // closes the session, which ends the cast
    ScreenCastPortal(const ScreenCastPortal&) = delete;
    ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

    // Asks for one monitor, keeping the choice across runs (persist mode 2) and restoring the
    // one of `restoreToken` if given. Shows the desktop's picker unless the token restores.
    // Throws PortalError, or PortalInterrupted when woken.
    ScreenCastStream start(const std::string& restoreToken);
    // The PipeWire connection for the started session.
    UniqueFd openPipeWireRemote();

    // For the owner's wait: the bus descriptor and what to wait for on it.
    int busFd() const;
    short busEvents() const;
    // Handles what arrived on the bus; returns true once the portal closed the session.
    bool processAndCheckClosed();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rimglow::platform::wayland
