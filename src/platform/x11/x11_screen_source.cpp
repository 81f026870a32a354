#include "platform/x11/x11_screen_source.h"

#include <pthread.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <ctime>
#include <optional>
#include <span>
#include <vector>

#include "common/error.h"
#include "platform/x11/c_handles.h"
#include "platform/x11/capture_area.h"
#include "platform/x11/damage_watch.h"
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
// A tick whose zones together need more shared memory than this reads them one after another
// through one segment of the largest zone's size, instead of keeping all of them in flight.
constexpr std::size_t kTickSegmentLimit = std::size_t{64} << 20;
// Each zone's part of the tick's segment starts on a cache line of its own.
constexpr std::size_t kZoneAlignment = 64;
// However still the screen seems, every zone is read anew at least this often: should some
// drawing ever reach the screen without the server reporting it, it shows within a second.
constexpr std::chrono::seconds kFullReadInterval{1};

using Clock = std::chrono::steady_clock;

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
    class Tick;

    Impl(const std::string& display, CaptureMethod fastest, ZoneReuse reuse)
        : connection_(display),
          root_(connection_.screen().root),
          converter_(rootLayout(connection_.get(), connection_.screen())),
          monitor_(connection_, root_) {
        chooseMethod(fastest);
        if (reuse == ZoneReuse::KeepUnchanged) {
            damage_ = DamageWatch::start(connection_, root_);
            if (damage_ != nullptr) {
                monitor_.ignoreEvents(damage_->eventType());
            }
        }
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
        readNow(
            zone, true,
            [&](const CaptureArea& area) { blackOutside(area, pixels, zone.w, zone.h); },
            [&](const std::uint8_t* rows, const CaptureArea& part) {
                copyRows(rows, part, pixels, zone.w);
            });
    }

    CaptureMethod method() const { return method_; }
    bool keepsUnchangedZones() const { return damage_ != nullptr; }
    std::uint64_t zonesRead() const { return zonesRead_; }

  private:
    // What is known of a zone (0-4) from its last read.
    struct Memory {
        bool valid = false;
        engine::Rect rect;
        ScreenGeometry geometry;
        CaptureArea area;  // what of the rectangle was read, on the root window
        engine::Colour average = 0;
        Clock::time_point readAt;
        bool drawnSinceRead = false;  // the server drew into its area after the last read
        bool changing = false;        // drawn into at the last tick: likely again, read it early
    };

    void chooseMethod(CaptureMethod fastest);
    template <class Start, class Take>
    ScreenGeometry readNow(const engine::Rect& rect, bool mayUseSegment, Start&& start,
                           Take&& take);
    template <class Take>
    bool read(const CaptureArea& area, Take&& take);
    template <class Take>
    bool readShared(ShmSegment& segment, const CaptureArea& area, Take&& take);
    template <class Take>
    bool readImage(const CaptureArea& area, Take&& take);
    template <class Take>
    bool finishImage(const CaptureArea& area, xcb_get_image_cookie_t first, Take&& take);
    xcb_get_image_cookie_t requestBand(const CaptureArea& area, std::int64_t row) const;
    std::int64_t bandRows(const CaptureArea& area) const;
    ShmSegment* segmentFor(std::size_t bytes);
    std::unique_ptr<ShmSegment> attachSegment(std::size_t bytes);
    bool receivesImages(ShmSegment& segment);
    void copyRows(const std::uint8_t* rows, const CaptureArea& area,
                  std::span<std::uint32_t> pixels, std::int64_t bufferWidth) const;
    void sumRows(const std::uint8_t* rows, const CaptureArea& area, engine::PixelSums& sums);
    engine::Colour averageNow(const engine::Rect& rect, bool mayUseSegment, ScreenGeometry& used);
    Memory* memoryOf(int zone);

    // The transport, declared first: destroyed last, after the segment has been detached.
    XConnection connection_;
    std::uint32_t root_;
    PixelConverter converter_;
    PrimaryMonitor monitor_;
    CaptureMethod method_ = CaptureMethod::GetImage;
    std::unique_ptr<ShmSegment> segment_;
    std::unique_ptr<DamageWatch> damage_;
    // The reuse cache, from tick to tick.
    std::array<Memory, engine::kZoneCount> memory_;
    std::uint64_t zonesRead_ = 0;
    std::vector<std::uint32_t> convertedRow_;
};

// One sampling tick: its zones' requests and replies, from plan() to its destruction. It
// sends the requests of all its zones before it waits for the first reply, and takes a zone
// from the reuse cache when the server drew nothing into it since its last read.
class X11ScreenSource::Impl::Tick final : public engine::ScreenTick {
  public:
    explicit Tick(Impl& source) : source_(source) {}
    ~Tick() override;
    Tick(const Tick&) = delete;
    Tick& operator=(const Tick&) = delete;

    engine::ScreenSize screenSize() override { return source_.screenSize(); }
    void plan(std::span<const engine::ZoneRequest> zones) override;
    engine::Colour average(std::size_t index, engine::PixelBuffer& buffer) override;

  private:
    // How a zone of the tick gets its average.
    enum class Way {
        Black,  // nothing of it is on the screen
        Keep,   // unchanged since its last read
        Read,   // read from the server
    };

    // How the tick's reads travel.
    enum class Transfer {
        Shared,    // every zone in its own part of one shared segment, all in flight together
        Image,     // GetImage, the first band of every zone in flight together
        OneByOne,  // each zone read when it is asked for, nothing in flight beforehand
    };

    struct Zone {
        engine::ZoneRequest request;
        CaptureArea area;
        Way way = Way::Read;
        std::size_t offset = 0;       // of its part of the segment
        bool inFlight = false;        // a request was sent and its reply not yet taken
        bool drawnAfterRead = false;  // drawn into, perhaps after its image was taken
        unsigned int sequence = 0;    // of that request
    };

    void planZones(std::span<const engine::ZoneRequest> zones);
    void sendReads();
    void dropReads() noexcept;
    Reply<xcb_shm_get_image_reply_t> sharedReply(const Zone& zone);
    engine::Colour takeRead(Zone& zone, ScreenGeometry& used);

    Impl& source_;
    // Held from plan() to the end: every request of the tick goes out in between.
    std::optional<SigpipeBlock> sigpipe_;
    std::vector<Zone> zones_;
    Transfer transfer_ = Transfer::OneByOne;
    ScreenGeometry geometry_;
    Clock::time_point start_;
    std::vector<DrawnArea> drawn_;
    // The reply to the tick's last shared-memory request, taken early (see sharedReply).
    bool waitedForLast_ = false;
    bool holdsLast_ = false;
    unsigned int lastSequence_ = 0;
    Reply<xcb_shm_get_image_reply_t> lastReply_;
};

X11ScreenSource::Impl::Memory* X11ScreenSource::Impl::memoryOf(int zone) {
    if (zone < 0 || zone >= engine::kZoneCount) {
        return nullptr;
    }
    return &memory_[static_cast<std::size_t>(zone)];
}

void X11ScreenSource::Impl::Tick::plan(std::span<const engine::ZoneRequest> zones) {
    sigpipe_.emplace();
    source_.connection_.throwIfBroken();
    start_ = Clock::now();
    source_.monitor_.collectEvents();
    planZones(zones);
    DamageWatch* const damage = source_.damage_.get();
    if (damage == nullptr) {
        sendReads();
        return;
    }
    // The zones already known to need a read go out first, then the question of what was
    // drawn since the last tick. The server answers in order, so the answer comes after their
    // images and one wait covers them all.
    sendReads();
    damage->ask();
    const bool answered = damage->answer(drawn_);
    if (source_.monitor_.collectEvents()) {
        // The monitor changed before the question was answered: the areas were worked out
        // for the old one. Drop what is on its way and plan again with the new geometry.
        dropReads();
        planZones(zones);
    }
    // Every zone read before learns of it, also one that is not in this tick (a tick can end
    // at a zone without pixels): its kept average must not outlive a drawing it never saw.
    for (Memory& memory : source_.memory_) {
        if (memory.valid) {
            const bool drawn = !answered || touches(memory.area, drawn_);
            memory.changing = drawn;
            memory.drawnSinceRead = memory.drawnSinceRead || drawn;
        }
    }
    for (Zone& zone : zones_) {
        // A zone whose image was taken before the question cannot tell whether a drawing that
        // the answer reports came before or after its image: it is read again next tick.
        zone.drawnAfterRead = zone.inFlight && (!answered || touches(zone.area, drawn_));
        if (zone.way == Way::Keep && source_.memoryOf(zone.request.zone)->drawnSinceRead) {
            zone.way = Way::Read;
        }
    }
    // These go out after the question: their images hold everything it reported.
    sendReads();
}

void X11ScreenSource::Impl::Tick::planZones(std::span<const engine::ZoneRequest> zones) {
    geometry_ = source_.monitor_.current();
    zones_.clear();
    std::size_t total = 0;
    for (const engine::ZoneRequest& request : zones) {
        Zone zone;
        zone.request = request;
        zone.area = visiblePart(request.rect, geometry_);
        if (zone.area.empty()) {
            zone.way = Way::Black;
        } else {
            const Memory* memory = source_.memoryOf(request.zone);
            const bool unchanged = source_.damage_ != nullptr && memory != nullptr &&
                                   memory->valid && memory->rect == request.rect &&
                                   memory->geometry == geometry_ && !memory->drawnSinceRead &&
                                   !memory->changing && start_ - memory->readAt < kFullReadInterval;
            zone.way = unchanged ? Way::Keep : Way::Read;
            zone.offset = total;
            const std::size_t bytes = source_.converter_.rowBytes(zone.area.width) *
                                      static_cast<std::size_t>(zone.area.height);
            total += (bytes + kZoneAlignment - 1) / kZoneAlignment * kZoneAlignment;
        }
        zones_.push_back(zone);
    }
    transfer_ = Transfer::Image;
    if (source_.method_ != CaptureMethod::GetImage) {
        if (total > kTickSegmentLimit) {
            transfer_ = Transfer::OneByOne;
        } else if (source_.segmentFor(std::max<std::size_t>(total, 1)) != nullptr) {
            transfer_ = Transfer::Shared;
        }
    }
}

void X11ScreenSource::Impl::Tick::sendReads() {
    if (transfer_ == Transfer::OneByOne) {
        return;
    }
    xcb_connection_t* c = source_.connection_.get();
    for (Zone& zone : zones_) {
        if (zone.way != Way::Read || zone.inFlight) {
            continue;
        }
        const CaptureArea& area = zone.area;
        if (transfer_ == Transfer::Shared) {
            zone.sequence =
                xcb_shm_get_image(c, source_.root_, static_cast<std::int16_t>(area.rootX),
                                  static_cast<std::int16_t>(area.rootY),
                                  static_cast<std::uint16_t>(area.width),
                                  static_cast<std::uint16_t>(area.height), ~std::uint32_t{0},
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, source_.segment_->id(),
                                  static_cast<std::uint32_t>(zone.offset))
                    .sequence;
        } else {
            zone.sequence = source_.requestBand(area, 0).sequence;
        }
        zone.inFlight = true;
        waitedForLast_ = false;  // a later request than the one waited for, if any
    }
    // Not flushed here: waiting for the first reply sends everything in one write.
}

void X11ScreenSource::Impl::Tick::dropReads() noexcept {
    for (Zone& zone : zones_) {
        if (zone.inFlight) {
            if (!(holdsLast_ && zone.sequence == lastSequence_)) {
                xcb_discard_reply(source_.connection_.get(), zone.sequence);
            }
            zone.inFlight = false;
        }
    }
    holdsLast_ = false;
    lastReply_.reset();
    waitedForLast_ = false;
}

Reply<xcb_shm_get_image_reply_t> X11ScreenSource::Impl::Tick::sharedReply(const Zone& zone) {
    xcb_connection_t* c = source_.connection_.get();
    if (!waitedForLast_) {
        // The server answers in order: once the tick's last reply is here, so are all the
        // others, and they are taken without waiting (and waking) again for each.
        waitedForLast_ = true;
        const auto last = std::find_if(zones_.rbegin(), zones_.rend(),
                                       [&](const Zone& z) { return z.inFlight || &z == &zone; });
        if (last != zones_.rend() && last->sequence != zone.sequence) {
            lastSequence_ = last->sequence;
            lastReply_.reset(
                xcb_shm_get_image_reply(c, xcb_shm_get_image_cookie_t{lastSequence_}, nullptr));
            holdsLast_ = true;
        }
    }
    if (holdsLast_ && zone.sequence == lastSequence_) {
        holdsLast_ = false;
        return std::move(lastReply_);
    }
    return Reply<xcb_shm_get_image_reply_t>(
        xcb_shm_get_image_reply(c, xcb_shm_get_image_cookie_t{zone.sequence}, nullptr));
}

engine::Colour X11ScreenSource::Impl::Tick::average(std::size_t index,
                                                    engine::PixelBuffer& /*buffer*/) {
    Zone& zone = zones_.at(index);
    Memory* memory = source_.memoryOf(zone.request.zone);
    switch (zone.way) {
        case Way::Black:
            return 0;
        case Way::Keep:
            return memory->average;
        case Way::Read:
            break;
    }
    ScreenGeometry used = geometry_;
    const engine::Colour average = takeRead(zone, used);
    ++source_.zonesRead_;
    if (memory != nullptr) {
        memory->valid = true;
        memory->rect = zone.request.rect;
        memory->geometry = used;
        memory->area = visiblePart(zone.request.rect, used);
        memory->average = average;
        memory->readAt = start_;
        memory->drawnSinceRead = zone.drawnAfterRead;
    }
    return average;
}

engine::Colour X11ScreenSource::Impl::Tick::takeRead(Zone& zone, ScreenGeometry& used) {
    const engine::Rect& rect = zone.request.rect;
    if (!zone.inFlight) {
        return source_.averageNow(rect, true, used);
    }
    zone.inFlight = false;
    const auto count = static_cast<std::uint64_t>(rect.w) * static_cast<std::uint64_t>(rect.h);
    engine::PixelSums sums;
    bool done = false;
    if (transfer_ == Transfer::Shared) {
        const Reply<xcb_shm_get_image_reply_t> reply = sharedReply(zone);
        if (reply != nullptr) {
            // Straight from the segment: the pixels are averaged where the server put them.
            source_.sumRows(source_.segment_->data() + zone.offset, zone.area, sums);
            done = true;
        }
    } else {
        done = source_.finishImage(zone.area, xcb_get_image_cookie_t{zone.sequence},
                                   [&](const std::uint8_t* rows, const CaptureArea& part) {
                                       source_.sumRows(rows, part, sums);
                                   });
    }
    if (done) {
        return sums.average(count);
    }
    source_.connection_.throwIfBroken();
    // Refused, as a grab can be when the screen changed under the request. The later zones'
    // requests still write into the segment, so this one goes through GetImage.
    source_.monitor_.invalidate();
    return source_.averageNow(rect, false, used);
}

X11ScreenSource::Impl::Tick::~Tick() {
    if (!sigpipe_) {
        return;  // never planned: nothing was sent
    }
    dropReads();
    if (source_.damage_ != nullptr) {
        source_.damage_->forget();
    }
    sigpipe_.reset();
}

engine::Colour X11ScreenSource::Impl::averageNow(const engine::Rect& rect, bool mayUseSegment,
                                                 ScreenGeometry& used) {
    connection_.throwIfBroken();
    const auto count = static_cast<std::uint64_t>(rect.w) * static_cast<std::uint64_t>(rect.h);
    engine::PixelSums sums;
    used = readNow(
        rect, mayUseSegment, [&](const CaptureArea& /*area*/) { sums = {}; },
        [&](const std::uint8_t* rows, const CaptureArea& part) { sumRows(rows, part, sums); });
    return sums.average(count);
}

// Reads the rectangle as the screen shows it now: `start` learns the part on the screen before
// each attempt, `take` gets its rows. Returns the geometry of the attempt that succeeded.
template <class Start, class Take>
ScreenGeometry X11ScreenSource::Impl::readNow(const engine::Rect& rect, bool mayUseSegment,
                                              Start&& start, Take&& take) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        monitor_.collectEvents();
        const ScreenGeometry geometry = monitor_.current();
        const CaptureArea area = visiblePart(rect, geometry);
        start(area);
        // A server that refused the shared-memory request twice, the second time with fresh
        // geometry, may never write into our segment: the last try goes through plain
        // GetImage, so that the zone is still read.
        const bool viaSegment = mayUseSegment && attempt < 2;
        if (area.empty() || (viaSegment ? read(area, take) : readImage(area, take))) {
            return geometry;
        }
        // The server refused: usually the screen changed after the answer we kept, and its
        // event was still on the way. Ask afresh and try again.
        monitor_.invalidate();
    }
    throw Error("Der Bildschirm konnte nicht gelesen werden");
}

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

template <class Take>
bool X11ScreenSource::Impl::read(const CaptureArea& area, Take&& take) {
    if (method_ != CaptureMethod::GetImage) {
        const std::size_t bytes =
            converter_.rowBytes(area.width) * static_cast<std::size_t>(area.height);
        if (ShmSegment* segment = segmentFor(bytes)) {
            return readShared(*segment, area, take);
        }
    }
    return readImage(area, take);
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

template <class Take>
bool X11ScreenSource::Impl::readShared(ShmSegment& segment, const CaptureArea& area, Take&& take) {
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
    take(segment.data(), area);
    return true;
}

std::int64_t X11ScreenSource::Impl::bandRows(const CaptureArea& area) const {
    return static_cast<std::int64_t>(
        std::max<std::size_t>(1, kBandBytes / converter_.rowBytes(area.width)));
}

xcb_get_image_cookie_t X11ScreenSource::Impl::requestBand(const CaptureArea& area,
                                                          std::int64_t row) const {
    return xcb_get_image(
        connection_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(area.rootX),
        static_cast<std::int16_t>(area.rootY + row), static_cast<std::uint16_t>(area.width),
        static_cast<std::uint16_t>(std::min(bandRows(area), area.height - row)), ~std::uint32_t{0});
}

template <class Take>
bool X11ScreenSource::Impl::readImage(const CaptureArea& area, Take&& take) {
    return finishImage(area, requestBand(area, 0), take);
}

// Reads the bands of an area whose first band has been asked for. The next band is always
// asked for before this one is read, so the server copies it while we convert.
template <class Take>
bool X11ScreenSource::Impl::finishImage(const CaptureArea& area, xcb_get_image_cookie_t first,
                                        Take&& take) {
    xcb_connection_t* c = connection_.get();
    const std::size_t stride = converter_.rowBytes(area.width);
    const std::int64_t rows = bandRows(area);
    xcb_get_image_cookie_t next = first;
    for (std::int64_t row = 0; row < area.height; row += rows) {
        const xcb_get_image_cookie_t cookie = next;
        CaptureArea band = area;
        band.rootY += row;
        band.bufferY += row;
        band.height = std::min(rows, area.height - row);
        const bool more = row + band.height < area.height;
        if (more) {
            next = requestBand(area, row + band.height);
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
        take(xcb_get_image_data(reply.get()), band);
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

void X11ScreenSource::Impl::sumRows(const std::uint8_t* rows, const CaptureArea& area,
                                    engine::PixelSums& sums) {
    const std::size_t stride = converter_.rowBytes(area.width);
    const auto width = static_cast<std::size_t>(area.width);
    if (converter_.copiesAsIs() && stride == width * sizeof(std::uint32_t)) {
        // The server's rows are buffer pixels without padding: the whole area is one run,
        // added where it lies without a copy. (Segment parts and reply data are 4-aligned.)
        sums.add(std::span(reinterpret_cast<const std::uint32_t*>(rows),
                           width * static_cast<std::size_t>(area.height)));
        return;
    }
    convertedRow_.resize(width);
    for (std::int64_t row = 0; row < area.height; ++row) {
        converter_.convertRow(rows + static_cast<std::size_t>(row) * stride, convertedRow_.data(),
                              area.width);
        sums.add(convertedRow_);
    }
}

X11ScreenSource::X11ScreenSource(const std::string& display, CaptureMethod fastest,
                                 ZoneReuse reuse) {
    const SigpipeBlock noSigpipe;
    impl_ = std::make_unique<Impl>(display, fastest, reuse);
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

std::unique_ptr<engine::ScreenTick> X11ScreenSource::startTick() {
    return std::make_unique<Impl::Tick>(*impl_);
}

CaptureMethod X11ScreenSource::method() const {
    return impl_->method();
}

bool X11ScreenSource::keepsUnchangedZones() const {
    return impl_->keepsUnchangedZones();
}

std::uint64_t X11ScreenSource::zonesRead() const {
    return impl_->zonesRead();
}

}  // namespace rimglow::platform::x11
