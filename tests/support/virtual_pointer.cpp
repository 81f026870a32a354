/*
 * Drives a wlroots virtual pointer over a Wayland connection of its own. The constructor connects,
 * binds the seat and the virtual-pointer manager in one registry round trip, and creates the
 * pointer. moveTo and click then send absolute motions and left-button presses; each group of
 * events is closed by a frame and pushed out with a round trip, so the compositor has handled it
 * before the call returns. Impl holds every Wayland object, and the destructor releases the
 * pointer first and the display last.
 */
#include "support/virtual_pointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace rimglow::test {

namespace {

// The extent sent with each absolute motion: x and y are taken as fractions of 1920 x 1080, so on
// a layout of that size they land on the same pixels.
constexpr std::uint32_t kExtentX = 1920;
constexpr std::uint32_t kExtentY = 1080;

// Event time in milliseconds of the steady clock, truncated to the protocol's 32-bit time field,
// so it wraps around every 2^32 ms.
std::uint32_t now() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

// seat may stay null when the compositor announces none; the pointer is then created without a
// seat.
struct VirtualPointer::Impl {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;

    // Binds only the first wl_seat (the null check ignores later ones) and the virtual-pointer
    // manager, both at version 1 whatever version is advertised.
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t /*version*/) {
        auto& self = *static_cast<Impl*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && self.seat == nullptr) {
            self.seat =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
            self.manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        }
    }
    // Removals are ignored; the bound proxies are kept until the destructor.
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    // A round trip rather than a plain flush: it sends the queued requests and blocks until the
    // compositor has answered, so events are handled in order before the caller goes on.
    void flush() { wl_display_roundtrip(display); }
};

VirtualPointer::VirtualPointer() : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    // A null name connects to the display named by $WAYLAND_DISPLAY.
    s.display = wl_display_connect(nullptr);
    if (s.display == nullptr) {
        throw std::runtime_error("cannot connect to the Wayland display");
    }
    // Static so it outlives every registry using it; each instance passes its own Impl as the data
    // pointer.
    static const wl_registry_listener listener = {Impl::global, Impl::globalRemove};
    s.registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(s.registry, &listener, &s);
    // One round trip delivers all current globals to global(), so seat and manager are filled
    // before the check below.
    wl_display_roundtrip(s.display);
    if (s.manager == nullptr) {
        // Disconnected here because a throwing constructor never runs the destructor; unique_ptr
        // frees the Impl without any Wayland cleanup.
        wl_display_disconnect(s.display);
        throw std::runtime_error("the compositor offers no virtual pointer");
    }
    s.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(s.manager, s.seat);
    // A round trip so the pointer exists on the compositor before the first motion is sent.
    s.flush();
}

VirtualPointer::~VirtualPointer() {
    Impl& s = *impl_;
    zwlr_virtual_pointer_v1_destroy(s.pointer);
    zwlr_virtual_pointer_manager_v1_destroy(s.manager);
    if (s.seat != nullptr) {
        wl_seat_destroy(s.seat);
    }
    wl_registry_destroy(s.registry);
    // The round trip sends the destroy requests before the connection closes.
    wl_display_roundtrip(s.display);
    wl_display_disconnect(s.display);
}

void VirtualPointer::moveTo(int x, int y) {
    Impl& s = *impl_;
    zwlr_virtual_pointer_v1_motion_absolute(s.pointer, now(), static_cast<std::uint32_t>(x),
                                            static_cast<std::uint32_t>(y), kExtentX, kExtentY);
    // The frame marks the end of this group of pointer events.
    zwlr_virtual_pointer_v1_frame(s.pointer);
    s.flush();
}

void VirtualPointer::click(int x, int y) {
    Impl& s = *impl_;
    moveTo(x, y);
    // Give the window the time to see the pointer enter before the press, as a hand would.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    zwlr_virtual_pointer_v1_button(s.pointer, now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(s.pointer);
    s.flush();
    // A 50 ms hold between press and release, each in a frame of its own and sent before the wait,
    // so the two reach the window at different times.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zwlr_virtual_pointer_v1_button(s.pointer, now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(s.pointer);
    s.flush();
}

}  // namespace rimglow::test
