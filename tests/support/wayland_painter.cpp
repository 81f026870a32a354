// The test desktops' background on compositors without a background tool of their own (mutter,
// KWin): one fullscreen window that shows the pictures the test desktop hands it.
//
//   rimglow_test_painter FIFO
//
// Reads lines "<n> <width> <height> <file>" from FIFO; the file holds the picture as the
// window's buffer wants it: 4 bytes per pixel (XRGB8888, little endian), rows top to bottom;
// the window beyond it is black. After the compositor has drawn a picture (the frame callback of
// its commit) it prints "PAINTED <n> <width>x<height>" on stdout. It ends when the compositor goes.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

// Shared state of the painter, handed as listener data to every Wayland callback that needs it:
// the bound globals, the window's current size and the compositor's latest offer, the picture last
// loaded, and whether a committed frame still awaits its PAINTED line.
struct Painter {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    wl_surface* surface = nullptr;
    int width = 0;
    int height = 0;
    // Size from the latest toplevel configure; zero lets the client choose, and onSurfaceConfigure
    // then keeps the current size or falls back to 1920 x 1080.
    int offeredWidth = 0;
    int offeredHeight = 0;
    // Set at the first surface configure; until then main only stores loaded pictures, and that
    // configure draws the latest one.
    bool configured = false;
    std::vector<std::uint32_t> pixels;  // the picture last asked for, at its own size
    int pictureWidth = 0;
    int pictureHeight = 0;
    long number = 0;  // the picture's number, reported when drawn
    // Set by draw and cleared by the frame callback, so each commit is reported at most once.
    bool reportPending = false;
};

// Binds the globals the painter uses as the registry announces them during main's roundtrip:
// wl_compositor at version 4, the others at version 1. Only the first seat is bound; any later one
// is ignored.
void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
    auto& p = *static_cast<Painter*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        p.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        p.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        p.wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && p.seat == nullptr) {
        p.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

// Flushes at once, so a reader of stdout gets each line as it happens rather than when the buffer
// fills or the process ends.
void report(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}
// Enter and leave are printed, so a reader of stdout can tell whether the pointer lies over this
// window; motion, buttons and axis are ignored.
void onEnter(void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {
    report("POINTER enter");
}
void onLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {
    report("POINTER leave");
}
void onMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void onButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
// Only the five events of wl_pointer version 1 get handlers; the seat is bound at version 1, so
// the later events are never sent.
const wl_pointer_listener kPointer = {onEnter, onLeave, onMotion, onButton, onAxis,
                                      nullptr, nullptr, nullptr,  nullptr,  nullptr};

// Asks for the pointer the first time the seat offers one; the static keeps it across repeated
// capability events, so only one listener is ever added.
void onCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    static wl_pointer* pointer = nullptr;
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) != 0 && pointer == nullptr) {
        pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer, &kPointer, data);
    }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {onCapabilities, onSeatName};

void onPing(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBase = {onPing};

// Each buffer serves one commit, so it is destroyed once the compositor releases it; nothing else
// holds it.
void onRelease(void*, wl_buffer* buffer) {
    wl_buffer_destroy(buffer);
}
const wl_buffer_listener kBuffer = {onRelease};

// Runs when the compositor asks for the next frame after draw's commit, which is taken as the sign
// that the picture is on screen. It reports the window's size, not the picture's: a 640 x 480
// picture on the full output prints e.g. PAINTED 3 1920x1080.
void onFrameDone(void* data, wl_callback* callback, std::uint32_t) {
    auto& p = *static_cast<Painter*>(data);
    wl_callback_destroy(callback);
    if (p.reportPending) {
        p.reportPending = false;
        std::printf("PAINTED %ld %dx%d\n", p.number, p.width, p.height);
        std::fflush(stdout);
    }
}
const wl_callback_listener kFrame = {onFrameDone};

// Draws the picture at the window's size: what lies outside the picture black.
bool draw(Painter& p) {
    // XRGB8888 takes 4 bytes per pixel, so a 1920 x 1080 window has a stride of 7680 and a buffer
    // of 8294400 bytes.
    const int stride = p.width * 4;
    const std::size_t size = std::size_t(stride) * std::size_t(p.height);
    const int fd = memfd_create("rimglow-painter", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        std::perror("painter: memfd");
        return false;
    }
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        std::perror("painter: mmap");
        close(fd);
        return false;
    }
    auto* out = static_cast<std::uint32_t*>(map);
    // The picture keeps its own row length and sits at the top left; any pixel beyond its width or
    // height is black. The top byte is the unused X byte of XRGB8888.
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const bool inside = x < p.pictureWidth && y < p.pictureHeight;
            out[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
                0xFF000000u |
                (inside ? p.pixels[std::size_t(y) * std::size_t(p.pictureWidth) + std::size_t(x)]
                        : 0u);
        }
    }
    // Once filled, the mapping is no longer needed; the compositor reaches the memory through the
    // fd sent with the pool, and the buffer stays valid after the pool is destroyed.
    munmap(map, size);
    wl_shm_pool* pool = wl_shm_create_pool(p.shm, fd, static_cast<std::int32_t>(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, p.width, p.height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(buffer, &kBuffer, nullptr);
    wl_surface_attach(p.surface, buffer, 0, 0);
    wl_surface_damage(p.surface, 0, 0, p.width, p.height);
    // The frame callback is asked for before the commit, so it belongs to this commit.
    wl_callback_add_listener(wl_surface_frame(p.surface), &kFrame, &p);
    p.reportPending = true;
    wl_surface_commit(p.surface);
    return true;
}

// Acks, then picks the size: the compositor's offer if nonzero, else the current size, else 1920 x
// 1080. It draws only at the first configure or a change of size, so a repeated configure of the
// same size sends no new buffer.
void onSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto& p = *static_cast<Painter*>(data);
    xdg_surface_ack_configure(surface, serial);
    const int w = p.offeredWidth > 0 ? p.offeredWidth : (p.width > 0 ? p.width : 1920);
    const int h = p.offeredHeight > 0 ? p.offeredHeight : (p.height > 0 ? p.height : 1080);
    if (!p.configured || w != p.width || h != p.height) {
        p.width = w;
        p.height = h;
        p.configured = true;
        draw(p);
    }
}
const xdg_surface_listener kSurface = {onSurfaceConfigure};

// Only records the offer; it takes effect at the xdg_surface configure that ends the same
// sequence.
void onToplevelConfigure(void* data, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
    auto& p = *static_cast<Painter*>(data);
    p.offeredWidth = w;
    p.offeredHeight = h;
}
void onClose(void*, xdg_toplevel*) {}
void onBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void onWmCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {onToplevelConfigure, onClose, onBounds, onWmCapabilities};

// "<n> <width> <height> <file>": loads the picture; false when the line is not one.
bool load(Painter& p, const std::string& line) {
    char path[4096];
    long number = 0;
    int width = 0;
    int height = 0;
    if (std::sscanf(line.c_str(), "%ld %d %d %4095s", &number, &width, &height, path) != 4 ||
        width <= 0 || height <= 0) {
        return false;
    }
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(pixels.data()),
                 static_cast<std::streamsize>(pixels.size() * 4))) {
        return false;
    }
    p.pixels = std::move(pixels);
    p.pictureWidth = width;
    p.pictureHeight = height;
    p.number = number;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FIFO\n", argv[0]);
        return 2;
    }
    // Read and write: the FIFO never reports an end while the test desktop is between lines.
    const int input = open(argv[1], O_RDWR | O_CLOEXEC);
    if (input < 0) {
        std::perror("painter: FIFO");
        return 1;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "painter: no Wayland display\n");
        return 1;
    }
    Painter p;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &p);
    wl_display_roundtrip(display);
    // The seat is optional, since it only serves the pointer reports; the other three are needed
    // to show anything.
    if (p.compositor == nullptr || p.shm == nullptr || p.wmBase == nullptr) {
        std::fprintf(stderr,
                     "painter: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(p.wmBase, &kWmBase, &p);
    if (p.seat != nullptr) {
        wl_seat_add_listener(p.seat, &kSeat, &p);
    }
    // A 1 x 1 black picture until the first line arrives, so the first configure paints the whole
    // window black.
    p.pixels.assign(1, 0);
    p.pictureWidth = 1;
    p.pictureHeight = 1;
    p.surface = wl_compositor_create_surface(p.compositor);
    xdg_surface* xsurface = xdg_wm_base_get_xdg_surface(p.wmBase, p.surface);
    xdg_surface_add_listener(xsurface, &kSurface, &p);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xsurface);
    xdg_toplevel_add_listener(toplevel, &kToplevel, &p);
    xdg_toplevel_set_title(toplevel, "rimglow-test-painter");
    xdg_toplevel_set_app_id(toplevel, "rimglow-test-painter");
    // The first commit carries no buffer; it asks the compositor for the first configure, and only
    // then does draw run.
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    wl_surface_commit(p.surface);

    std::string pending;
    for (;;) {
        // prepare_read fails while events are already queued, so those are dispatched first;
        // otherwise poll could sleep on events that have been read but not handled.
        while (wl_display_prepare_read(display) != 0) {
            wl_display_dispatch_pending(display);
        }
        // Sends what callbacks and draw asked for before sleeping in poll.
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {input, POLLIN, 0}};
        // Waits without a limit on both sources; after an interrupt the prepared read must be
        // cancelled before a new prepare.
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(display);
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        // Every successful prepare needs either a read or a cancel; reading when nothing is ready
        // would block.
        if ((fds[0].revents & POLLIN) != 0) {
            wl_display_read_events(display);
        } else {
            wl_display_cancel_read(display);
        }
        // A dispatch error or a hangup on the display socket ends the painter with status 1.
        if (wl_display_dispatch_pending(display) < 0 ||
            (fds[0].revents & (POLLERR | POLLHUP)) != 0) {
            std::fprintf(stderr, "painter: the compositor went away\n");
            return 1;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            char chunk[4096];
            // Because the FIFO is held open for writing too, read waits rather than returning 0
            // between writers. A chunk may end mid-line, so the rest stays in pending until its
            // newline arrives, and every complete line in it is handled.
            const ssize_t n = read(input, chunk, sizeof chunk);
            if (n > 0) {
                pending.append(chunk, static_cast<std::size_t>(n));
            }
            for (auto end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                // A picture loaded before the first configure is only stored; that configure draws
                // it.
                if (!load(p, line)) {
                    std::fprintf(stderr, "painter: cannot show '%s'\n", line.c_str());
                } else if (p.configured) {
                    draw(p);
                }
            }
        }
    }
}
