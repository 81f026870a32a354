#pragma once

#include <memory>
#include <string>

// Opaque XCB types: this header is seen by the other backend files, XCB's own headers only by
// the .cpp files that need them.
struct xcb_connection_t;
struct xcb_screen_t;

namespace rimglow::platform::x11 {

// One connection to an X display and the screen that the display name chose; closed when the
// object goes away.
class XConnection {
  public:
    // display as in DISPLAY (":0", ":1.0"); empty means $DISPLAY. Throws rimglow::Error when
    // no display is named or it cannot be reached.
    explicit XConnection(const std::string& display);
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection_.get(); }
    const xcb_screen_t& screen() const { return *screen_; }

    // A connection breaks for good when the server goes away or the stream is corrupt.
    bool broken() const;
    void throwIfBroken() const;
    [[noreturn]] void throwBroken() const;

    // Whether the server is on this machine, reached through a local socket (which also
    // carries file descriptors). Over TCP even "localhost" may be a tunnel to another machine.
    bool isLocal() const;

  private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const;
    };

    std::string name_;
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    const xcb_screen_t* screen_ = nullptr;
};

}  // namespace rimglow::platform::x11
