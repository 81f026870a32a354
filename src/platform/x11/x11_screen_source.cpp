#include "platform/x11/x11_screen_source.h"

#include <pthread.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <span>

#include "common/error.h"
#include "platform/x11/c_handles.h"
#include "platform/x11/capture_area.h"
#include "platform/x11/pixel_layout.h"
#include "platform/x11/primary_monitor.h"
#include "platform/x11/shm_segment.h"
#include "platform/x11/x_connection.h"

namespace rimglow::platform::x11 {

namespace {

// Shared segments grow in steps of this size, so that a few zones of slightly different sizes
// do not make a new segment each.
constexpr std::size_t kSegmentStep = std::size_t{1} << 20;
// Without shared memory a zone comes in bands of about this size: every reply is a fresh
// allocation, and bands keep it of a size that the allocator recycles.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

// XCB writes to its socket without MSG_NOSIGNAL. It reads before it writes, so a server that
// has gone is usually noticed as end of file first; but one that ends between XCB's poll and
// its write makes the write raise SIGPIPE, which ends the process. While we send to the server
// the signal is blocked on this thread, and one that our own writes raised is taken out again,
// so that the broken connection shows as an error instead. The process's own handling of the
// signal is left as it was: if the thread already blocked it, nothing is touched.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeBlock() {
        // Unblocked before, nothing of it could have been pending: a pending one is ours.
        if (sigismember(&previous_, SIGPIPE) == 0) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec noWait{};
                sigtimedwait(&pipe_, nullptr, &noWait);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  private:
    sigset_t pipe_;
    sigset_t previous_;
};

// How the server lays out images of the root window: its visual, the pixmap format of its
// depth and the server's byte order.
PixelLayout rootLayout(xcb_connection_t* c, const xcb_screen_t& screen) {
    PixelLayout layout;
    const xcb_setup_t* setup = xcb_get_setup(c);
    layout.depth = screen.root_depth;
    layout.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    layout.bitsPerPixel = 0;  // refused unless the depth has a pixmap format
    const std::span<const xcb_format_t> formats(
        xcb_setup_pixmap_formats(setup),
        static_cast<std::size_t>(xcb_setup_pixmap_formats_length(setup)));
    for (const xcb_format_t& format : formats) {
        if (format.depth == screen.root_depth) {
            layout.bitsPerPixel = format.bits_per_pixel;
            layout.scanlinePad = format.scanline_pad;
        }
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem > 0;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
             xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t& visual = *visuals.data;
            if (visual.visual_id == screen.root_visual) {
                layout.visualClass = static_cast<VisualClass>(visual._class);
                layout.redMask = visual.red_mask;
                layout.greenMask = visual.green_mask;
                layout.blueMask = visual.blue_mask;
            }
        }
    }
    return layout;
}

// Paints black every pixel of the zone's buffer that the area does not cover.
void blackOutside(const CaptureArea& area, std::span<std::uint32_t> pixels, std::int64_t width,
                  std::int64_t height) {
    const auto fill = [&](std::int64_t from, std::int64_t count) {
        std::fill_n(pixels.begin() + from, count, 0u);
    };
    if (area.empty()) {
        fill(0, width * height);
        return;
    }
    fill(0, area.bufferY * width);
    const std::int64_t below = area.bufferY + area.height;
    for (std::int64_t row = area.bufferY; row < below; ++row) {
        fill(row * width, area.bufferX);
        const std::int64_t right = area.bufferX + area.width;
        fill(row * width + right, width - right);
    }
    fill(below * width, (height - below) * width);
}

}  // namespace

class X11ScreenSource::Impl {
  public:
    Impl(const std::string& display, CaptureMethod fastest)
        : connection_(display),
          root_(connection_.screen().root),
          converter_(rootLayout(connection_.get(), connection_.screen())),
          monitor_(connection_, root_) {
        chooseMethod(fastest);
    }

    engine::ScreenSize screenSize() {
        // Usually the kept answer holds and nothing is written to the server; only a refresh
        // writes, and needs SIGPIPE held off.
        const auto size = [](const ScreenGeometry& screen) {
            return engine::ScreenSize{static_cast<std::int32_t>(screen.monitorWidth),
                                      static_cast<std::int32_t>(screen.monitorHeight)};
        };
        if (monitor_.collectEvents()) {
            const SigpipeBlock noSigpipe;
            return size(monitor_.current());
        }
        return size(monitor_.current());
    }

    void grab(std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer) {
        const SigpipeBlock noSigpipe;
        connection_.throwIfBroken();
        const std::span<std::uint32_t> pixels = buffer.pixels();
        const engine::Rect zone{x, y, buffer.width(), buffer.height()};
        for (int attempt = 0; attempt < 3; ++attempt) {
            monitor_.collectEvents();
            const CaptureArea area = visiblePart(zone, monitor_.current());
            blackOutside(area, pixels, zone.w, zone.h);
            // A server that refused the shared-memory request twice, the second time with
            // fresh geometry, may never write into our segment: the last try goes through
            // plain GetImage, so that the zone is still read.
            const bool lastTry = attempt == 2;
            if (area.empty() ||
                (lastTry ? readImage(area, pixels, zone.w) : read(area, pixels, zone.w))) {
                return;
            }
            // The server refused: usually the screen changed after the answer we kept, and
            // its event was still on the way. Ask afresh and try again.
            monitor_.invalidate();
        }
        throw Error("Der Bildschirm konnte nicht gelesen werden");
    }

    CaptureMethod method() const { return method_; }

  private:
    void chooseMethod(CaptureMethod fastest);
    bool read(const CaptureArea& area, std::span<std::uint32_t> pixels, std::int64_t bufferWidth);
    bool readShared(ShmSegment& segment, const CaptureArea& area, std::span<std::uint32_t> pixels,
                    std::int64_t bufferWidth);
    bool readImage(const CaptureArea& area, std::span<std::uint32_t> pixels,
                   std::int64_t bufferWidth);
    ShmSegment* segmentFor(std::size_t bytes);
    std::unique_ptr<ShmSegment> attachSegment(std::size_t bytes);
    bool receivesImages(ShmSegment& segment);
    void copyRows(const std::uint8_t* rows, const CaptureArea& area,
                  std::span<std::uint32_t> pixels, std::int64_t bufferWidth) const;

    // Declared first: destroyed last, after the segment has been detached.
    XConnection connection_;
    std::uint32_t root_;
    PixelConverter converter_;
    PrimaryMonitor monitor_;
    CaptureMethod method_ = CaptureMethod::GetImage;
    std::unique_ptr<ShmSegment> segment_;
};

void X11ScreenSource::Impl::chooseMethod(CaptureMethod fastest) {
    xcb_connection_t* c = connection_.get();
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    // Shared memory only with a server on this machine: a remote one would attach a segment
    // of its own machine that happens to have our System V id.
    if (fastest == CaptureMethod::GetImage || shm == nullptr || shm->present == 0 ||
        !connection_.isLocal()) {
        method_ = CaptureMethod::GetImage;
        return;
    }
    const Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    connection_.throwIfBroken();
    const bool passesFd =
        version != nullptr && (version->major_version > 1 ||
                               (version->major_version == 1 && version->minor_version >= 2));
    if (fastest == CaptureMethod::SharedMemoryFd && passesFd) {
        method_ = CaptureMethod::SharedMemoryFd;
        if ((segment_ = attachSegment(kSegmentStep)) != nullptr) {
            return;
        }
    }
    method_ = CaptureMethod::SharedMemorySysV;
    if ((segment_ = attachSegment(kSegmentStep)) == nullptr) {
        method_ = CaptureMethod::GetImage;
    }
}

std::unique_ptr<ShmSegment> X11ScreenSource::Impl::attachSegment(std::size_t bytes) {
    if (method_ == CaptureMethod::SharedMemoryFd) {
        return ShmSegment::attach(connection_, ShmSegment::Kind::FileDescriptor, bytes);
    }
    std::unique_ptr<ShmSegment> segment =
        ShmSegment::attach(connection_, ShmSegment::Kind::SystemV, bytes);
    if (segment != nullptr && !receivesImages(*segment)) {
        segment.reset();
    }
    return segment;
}

// A server in another IPC namespace (ours in a sandbox, say) looks our System V id up among
// its own segments: it may find none, or attach a different one, and then every capture would
// read whatever our memory held. So one pixel is fetched both ways: the segment is used only
// if the image lands in it, overwriting the opposite of what GetImage delivered.
bool X11ScreenSource::Impl::receivesImages(ShmSegment& segment) {
    xcb_connection_t* c = connection_.get();
    const std::size_t bytes = converter_.rowBytes(1);
    const Reply<xcb_get_image_reply_t> truth(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, 1, 1, ~std::uint32_t{0}),
        nullptr));
    if (truth == nullptr ||
        static_cast<std::size_t>(xcb_get_image_data_length(truth.get())) < bytes) {
        connection_.throwIfBroken();
        return false;
    }
    const std::uint8_t* pixel = xcb_get_image_data(truth.get());
    std::uint8_t* memory = segment.data();
    for (std::size_t i = 0; i < bytes; ++i) {
        memory[i] = static_cast<std::uint8_t>(~pixel[i]);
    }
    const Reply<xcb_shm_get_image_reply_t> reply(
        xcb_shm_get_image_reply(c,
                                xcb_shm_get_image(c, root_, 0, 0, 1, 1, ~std::uint32_t{0},
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment.id(), 0),
                                nullptr));
    connection_.throwIfBroken();
    if (reply == nullptr) {
        return false;
    }
    // Any change shows the server wrote to our memory (the pixel itself may have changed since).
    for (std::size_t i = 0; i < bytes; ++i) {
        if (memory[i] != static_cast<std::uint8_t>(~pixel[i])) {
            return true;
        }
    }
    return false;
}

bool X11ScreenSource::Impl::read(const CaptureArea& area, std::span<std::uint32_t> pixels,
                                 std::int64_t bufferWidth) {
    if (method_ != CaptureMethod::GetImage) {
        const std::size_t bytes =
            converter_.rowBytes(area.width) * static_cast<std::size_t>(area.height);
        if (ShmSegment* segment = segmentFor(bytes)) {
            return readShared(*segment, area, pixels, bufferWidth);
        }
    }
    return readImage(area, pixels, bufferWidth);
}

ShmSegment* X11ScreenSource::Impl::segmentFor(std::size_t bytes) {
    if (segment_ != nullptr && segment_->size() >= bytes) {
        return segment_.get();
    }
    // Only one segment at a time: the old one goes before a larger one is made.
    segment_.reset();
    segment_ = attachSegment((bytes + kSegmentStep - 1) / kSegmentStep * kSegmentStep);
    return segment_.get();
}

bool X11ScreenSource::Impl::readShared(ShmSegment& segment, const CaptureArea& area,
                                       std::span<std::uint32_t> pixels, std::int64_t bufferWidth) {
    xcb_connection_t* c = connection_.get();
    const auto cookie = xcb_shm_get_image(
        c, root_, static_cast<std::int16_t>(area.rootX), static_cast<std::int16_t>(area.rootY),
        static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height),
        ~std::uint32_t{0}, XCB_IMAGE_FORMAT_Z_PIXMAP, segment.id(), 0);
    const Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, nullptr));
    if (reply == nullptr) {
        connection_.throwIfBroken();
        return false;
    }
    copyRows(segment.data(), area, pixels, bufferWidth);
    return true;
}

bool X11ScreenSource::Impl::readImage(const CaptureArea& area, std::span<std::uint32_t> pixels,
                                      std::int64_t bufferWidth) {
    xcb_connection_t* c = connection_.get();
    const std::size_t stride = converter_.rowBytes(area.width);
    const auto bandRows = static_cast<std::int64_t>(std::max<std::size_t>(1, kBandBytes / stride));
    const auto request = [&](std::int64_t row) {
        return xcb_get_image(
            c, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(area.rootX),
            static_cast<std::int16_t>(area.rootY + row), static_cast<std::uint16_t>(area.width),
            static_cast<std::uint16_t>(std::min(bandRows, area.height - row)), ~std::uint32_t{0});
    };
    // The next band is always asked for before this one is read, so the server copies it
    // while we convert.
    xcb_get_image_cookie_t next = request(0);
    for (std::int64_t row = 0; row < area.height; row += bandRows) {
        const xcb_get_image_cookie_t cookie = next;
        CaptureArea band = area;
        band.rootY += row;
        band.bufferY += row;
        band.height = std::min(bandRows, area.height - row);
        const bool more = row + band.height < area.height;
        if (more) {
            next = request(row + band.height);
        }
        const Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c, cookie, nullptr));
        if (reply == nullptr || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) <
                                    stride * static_cast<std::size_t>(band.height)) {
            if (more) {
                xcb_discard_reply(c, next.sequence);
            }
            connection_.throwIfBroken();
            return false;
        }
        copyRows(xcb_get_image_data(reply.get()), band, pixels, bufferWidth);
    }
    return true;
}

void X11ScreenSource::Impl::copyRows(const std::uint8_t* rows, const CaptureArea& area,
                                     std::span<std::uint32_t> pixels,
                                     std::int64_t bufferWidth) const {
    const std::size_t stride = converter_.rowBytes(area.width);
    if (converter_.copiesAsIs() && area.width == bufferWidth &&
        stride == static_cast<std::size_t>(area.width) * sizeof(std::uint32_t)) {
        // Whole rows of the buffer in its own layout: one block, which matters for the tall
        // and narrow edge zones (a thousand rows of 200 bytes).
        converter_.convertRow(rows, pixels.data() + area.bufferY * bufferWidth,
                              area.width * area.height);
        return;
    }
    for (std::int64_t row = 0; row < area.height; ++row) {
        std::uint32_t* target = pixels.data() + (area.bufferY + row) * bufferWidth + area.bufferX;
        converter_.convertRow(rows + static_cast<std::size_t>(row) * stride, target, area.width);
    }
}

X11ScreenSource::X11ScreenSource(const std::string& display, CaptureMethod fastest) {
    const SigpipeBlock noSigpipe;
    impl_ = std::make_unique<Impl>(display, fastest);
}

X11ScreenSource::~X11ScreenSource() {
    const SigpipeBlock noSigpipe;
    impl_.reset();
}

engine::ScreenSize X11ScreenSource::screenSize() {
    return impl_->screenSize();
}

void X11ScreenSource::grab(std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer) {
    impl_->grab(x, y, buffer);
}

CaptureMethod X11ScreenSource::method() const {
    return impl_->method();
}

}  // namespace rimglow::platform::x11
