// Test-only: preloaded into xdg-desktop-portal-wlr 0.7.0 (Debian 12) by the headless Wayland
// test desktop, never into anything a user runs.
//
// That release starts a cast only after the compositor's screencopy frame has announced a
// DMA-BUF format (it compares the portal's interface version where the screencopy version was
// meant). sway with the pixman renderer and no GPU never announces one, so every Start fails
// with "unable to receive a valid format from wlr_screencopy". Later releases dropped the
// check. This library wraps the listener that the portal backend installs on each screencopy
// frame and, when a frame's buffer_done comes without a linux_dmabuf event, delivers one
// (XRGB8888 at the frame's size) first. With no DMA-BUF device the backend then offers only
// shared-memory buffers to PipeWire, which is what the tests read.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>

struct wl_proxy;

namespace {

using Handler = void (*)();
using GetClass = const char* (*)(wl_proxy*);
using GetClass = const char* (*)(wl_proxy*);
using AddListener = int (*)(wl_proxy*, Handler*, void*);
using BufferEvent = void (*)(void*, wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t);
using DmabufEvent = void (*)(void*, wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t);
using DoneEvent = void (*)(void*, wl_proxy*);

// The events of zwlr_screencopy_frame_v1 version 3, in protocol order.
enum Event { kBuffer, kFlags, kReady, kFailed, kDamage, kLinuxDmabuf, kBufferDone, kEventCount };

constexpr std::uint32_t kXrgb8888Fourcc = 0x34325258;  // 'XR24'

// The backend keeps one frame in flight at a time, so one set of state serves.
Handler original[kEventCount];
Handler wrapped[kEventCount];
bool sawDmabuf = false;
std::uint32_t frameWidth = 0;
std::uint32_t frameHeight = 0;

void onBuffer(void* data, wl_proxy* frame, std::uint32_t format, std::uint32_t width,
              std::uint32_t height, std::uint32_t stride) {
    frameWidth = width;
    frameHeight = height;
    sawDmabuf = false;
    reinterpret_cast<BufferEvent>(original[kBuffer])(data, frame, format, width, height, stride);
}

void onLinuxDmabuf(void* data, wl_proxy* frame, std::uint32_t format, std::uint32_t width,
                   std::uint32_t height) {
    sawDmabuf = true;
    reinterpret_cast<DmabufEvent>(original[kLinuxDmabuf])(data, frame, format, width, height);
}

void onBufferDone(void* data, wl_proxy* frame) {
    if (!sawDmabuf) {
        reinterpret_cast<DmabufEvent>(original[kLinuxDmabuf])(data, frame, kXrgb8888Fourcc,
                                                              frameWidth, frameHeight);
    }
    reinterpret_cast<DoneEvent>(original[kBufferDone])(data, frame);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int wl_proxy_add_listener(wl_proxy* proxy,
                                                                            Handler* handlers,
                                                                            void* data) {
    // Looked up, not linked: the library is also preloaded into the programs that the portal
    // backend starts (its output chooser), which have no Wayland library.
    static const auto real =
        reinterpret_cast<AddListener>(dlsym(RTLD_NEXT, "wl_proxy_add_listener"));
    static const auto className =
        reinterpret_cast<GetClass>(dlsym(RTLD_DEFAULT, "wl_proxy_get_class"));
    if (className != nullptr && std::strcmp(className(proxy), "zwlr_screencopy_frame_v1") == 0) {
        std::memcpy(original, handlers, sizeof original);
        std::memcpy(wrapped, handlers, sizeof wrapped);
        wrapped[kBuffer] = reinterpret_cast<Handler>(onBuffer);
        wrapped[kLinuxDmabuf] = reinterpret_cast<Handler>(onLinuxDmabuf);
        wrapped[kBufferDone] = reinterpret_cast<Handler>(onBufferDone);
        handlers = wrapped;
    }
    return real(proxy, handlers, data);
}
