#include "platform/wayland/wayland_screen_source.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "common/error.h"
#include "platform/wayland/pipewire_stream.h"
#include "platform/wayland/portal.h"
#include "platform/wayland/restore_token.h"

namespace rimglow::platform::wayland {

namespace {

constexpr const char* kEndedText =
    "Die Bildschirmaufnahme wurde vom Desktop beendet (Desktop neu gestartet, Bildschirm "
    "entfernt oder Sitzung gesperrt); sie wird von selbst fortgesetzt, sobald der Bildschirm "
    "wieder freigegeben werden kann";
constexpr const char* kNoFrameText = "Die Bildschirmaufnahme hat noch kein Bild geliefert";

std::string tokenNotSavedText(const std::filesystem::path& file) {
    return "Die Freigabe des Bildschirms konnte nicht in " + file.string() +
           " gespeichert werden; sie gilt, bis Rimglow beendet wird, und Rimglow fragt beim "
           "nächsten Start erneut";
}

// An eventfd that stays readable once set, for poll().
class Signal {
  public:
    Signal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0) {
            throw Error("Die Bildschirmaufnahme konnte nicht eingerichtet werden");
        }
    }
    ~Signal() { close(fd_); }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    int fd() const { return fd_; }
    void set() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
    }
    void reset() const {
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = read(fd_, &value, sizeof value);
    }

  private:
    int fd_;
};

}  // namespace

class WaylandScreenSource::Impl {
  public:
    explicit Impl(Options options) : options_(std::move(options)) {
        if (options_.tokenFile.empty()) {
            options_.tokenFile = defaultTokenFile();
        }
        frameRate_ = options_.limitFrameRate ? frameRateFor(options_.samplingInterval) : 0;
        started_ = std::chrono::steady_clock::now();
        worker_ = std::thread([this] { run(); });
    }

    ~Impl() {
        releaseFrame();
        stop_.set();
        worker_.join();
    }

    class Tick;

    std::unique_ptr<engine::ScreenTick> startTick();

    std::shared_ptr<PipeWireStream> stream() const {
        const std::lock_guard lock(mutex_);
        return stream_;
    }

    // Outside a tick: the size of the newest frame, which is kept for the grab that follows.
    engine::ScreenSize screenSize() {
        if (tickStream_ == nullptr) {
            pinNewest();
        }
        engine::ScreenSize size;
        read([&](const FrameView& frame) {
            size = {static_cast<std::int32_t>(frame.width),
                    static_cast<std::int32_t>(frame.height)};
        });
        return size;
    }

    void grab(std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer) {
        read([&](const FrameView& frame) { copyRect(frame, x, y, buffer); });
        releaseFrame();  // the size read and this grab were one capture
    }

    void setSamplingInterval(std::chrono::milliseconds interval) {
        const std::lock_guard lock(mutex_);
        frameRate_ = options_.limitFrameRate ? frameRateFor(interval) : 0;
        if (stream_ != nullptr) {
            stream_->setMaxFrameRate(frameRate_);
        }
    }

    CaptureState state() {
        const std::lock_guard lock(mutex_);
        if (state_ == CaptureState::Starting && stream_ != nullptr &&
            stream_->framesReceived() > 0) {
            return CaptureState::Capturing;
        }
        return state_;
    }

    std::uint64_t framesReceived() const {
        const std::lock_guard lock(mutex_);
        return framesBefore_ + (stream_ != nullptr ? stream_->framesReceived() : 0);
    }

    std::optional<std::chrono::microseconds> timeToFirstFrame() const {
        const std::lock_guard lock(mutex_);
        if (!firstFrame_ && stream_ != nullptr) {
            if (const auto at = stream_->firstFrameTime()) {
                firstFrame_ = std::chrono::duration_cast<std::chrono::microseconds>(*at - started_);
            }
        }
        return firstFrame_;
    }

  private:
    enum class Next { Retry, WaitForEnd };

    // The newest frame, kept for the reads that follow outside a tick; throws before the
    // first frame.
    void pinNewest() {
        std::shared_ptr<PipeWireStream> s = stream();
        if (s == nullptr || !s->pin()) {
            throw Error(kNoFrameText);
        }
        tickStream_ = std::move(s);
    }

    void releaseFrame() noexcept {
        if (tickStream_ != nullptr) {
            tickStream_->unpin();
            tickStream_.reset();  // a stream that ended goes here, on the ticks' thread
        }
    }

    // Runs `reader` on the kept frame, or without one on the newest.
    void read(const std::function<void(const FrameView&)>& reader) {
        const bool done = tickStream_ != nullptr ? tickStream_->readPinned(reader) : [&] {
            const auto s = stream();
            return s != nullptr && s->readNewest(reader);
        }();
        if (!done) {
            throw Error(kNoFrameText);
        }
    }

    void run() {
        auto delay = options_.retryFirst;
        for (;;) {
            Next next = Next::Retry;
            try {
                next = castOnce(delay);
            } catch (const PortalInterrupted&) {
                break;
            }
            if (next == Next::WaitForEnd) {
                waitFor(std::nullopt);
                break;
            }
            if (!waitFor(delay)) {
                break;
            }
            delay = std::min(delay * 2, options_.retryMax);
        }
        publish(nullptr);
    }

    // One session with the desktop, from the request to the end of its stream. Returns
    // whether trying again makes sense.
    Next castOnce(std::chrono::milliseconds& delay) {
        if (token_.empty()) {
            token_ = loadRestoreToken(options_.tokenFile);
        }
        const std::string token = token_;
        try {
            ScreenCastPortal portal(stop_.fd());
            const ScreenCastStream cast = portal.start(token);
            if (!cast.restoreToken.empty() && cast.restoreToken != token) {
                // Kept for this run in any case: a cast lost later is restored with it.
                token_ = cast.restoreToken;
                if (!saveRestoreToken(options_.tokenFile, token_) && !tokenNoticeGiven_) {
                    tokenNoticeGiven_ = true;
                    const std::lock_guard lock(mutex_);
                    notice_ = tokenNotSavedText(options_.tokenFile);
                }
            }
            const bool restorable = !token_.empty();
            ended_.reset();
            int rate = 0;
            {
                const std::lock_guard lock(mutex_);
                rate = frameRate_;
            }
            publish(std::make_shared<PipeWireStream>(
                portal.openPipeWireRemote(), cast.node,
                [this](const std::string&) { ended_.set(); }, rate));
            delay = options_.retryFirst;
            waitForEnd(portal);
            publish(nullptr);
            fail(kEndedText, CaptureState::Lost, false);
            return restorable ? Next::Retry : Next::WaitForEnd;
        } catch (const PortalError& error) {
            publish(nullptr);
            switch (error.failure()) {
                case PortalFailure::Refused:
                    fail(error.what(), CaptureState::Refused, true);
                    return Next::WaitForEnd;
                case PortalFailure::NoPortal:
                    fail(error.what(), CaptureState::Lost, false);
                    return Next::Retry;
                case PortalFailure::Failed:
                    break;
            }
            fail(std::string("Die Bildschirmaufnahme konnte nicht gestartet werden: ") +
                     error.what(),
                 CaptureState::Lost, false);
        } catch (const Error& error) {
            publish(nullptr);
            fail(std::string("Die Bildschirmaufnahme konnte nicht gestartet werden: ") +
                     error.what(),
                 CaptureState::Lost, false);
        }
        // Without a token another try would show the picker again: only the user's next
        // start asks once more.
        return token_.empty() ? Next::WaitForEnd : Next::Retry;
    }

    // Until the stream ends or the portal closes the session; PortalInterrupted on stop.
    void waitForEnd(ScreenCastPortal& portal) {
        for (;;) {
            if (portal.processAndCheckClosed()) {
                return;
            }
            pollfd fds[3] = {{stop_.fd(), POLLIN, 0},
                             {ended_.fd(), POLLIN, 0},
                             {portal.busFd(), portal.busEvents(), 0}};
            poll(fds, 3, -1);
            if ((fds[0].revents & POLLIN) != 0) {
                throw PortalInterrupted{};
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
        }
    }

    // Waits the given time (for ever without one); false when stopped meanwhile.
    bool waitFor(std::optional<std::chrono::milliseconds> time) {
        pollfd fd{stop_.fd(), POLLIN, 0};
        return poll(&fd, 1, time ? static_cast<int>(time->count()) : -1) == 0;
    }

    void publish(std::shared_ptr<PipeWireStream> stream) {
        std::shared_ptr<PipeWireStream> old;
        {
            const std::lock_guard lock(mutex_);
            if (stream_ != nullptr) {
                framesBefore_ += stream_->framesReceived();
                if (!firstFrame_) {
                    if (const auto at = stream_->firstFrameTime()) {
                        firstFrame_ =
                            std::chrono::duration_cast<std::chrono::microseconds>(*at - started_);
                    }
                }
            }
            old = std::move(stream_);
            stream_ = std::move(stream);
            if (stream_ != nullptr) {
                // The rate may have changed while the stream was being made.
                stream_->setMaxFrameRate(frameRate_);
                if (state_ != CaptureState::Capturing) {
                    state_ = CaptureState::Starting;
                }
            }
        }
        // The old stream's thread ends outside the lock (a tick may still hold it).
    }

    // Notes a failure for the next tick: reported once per outage (a refusal always).
    void fail(const std::string& text, CaptureState state, bool always) {
        const std::lock_guard lock(mutex_);
        state_ = state;
        if (!reported_ || always) {
            reported_ = true;
            pending_ = text;
        }
    }

    Options options_;
    std::chrono::steady_clock::time_point started_;
    Signal stop_;
    Signal ended_;
    mutable std::mutex mutex_;
    std::shared_ptr<PipeWireStream> stream_;
    CaptureState state_ = CaptureState::Starting;
    std::optional<std::string> pending_;
    std::optional<std::string> notice_;  // told once, after any pending failure
    bool reported_ = false;
    int frameRate_ = 0;  // asked of the desktop; 0: no limit
    std::uint64_t framesBefore_ = 0;
    mutable std::optional<std::chrono::microseconds> firstFrame_;
    // The worker's: the restore token of this run, also when it could not be stored.
    std::string token_;
    bool tokenNoticeGiven_ = false;
    // The ticks' thread's: the stream whose frame a size read outside a tick kept for its
    // grab, and one converted row for the ticks.
    std::shared_ptr<PipeWireStream> tickStream_;
    std::vector<std::uint32_t> scratch_;
    std::thread worker_;  // last: starts when everything it uses is there
};

// A tick holds the frame that was newest at its start, so that every size and zone of it shows
// the same moment, also when the stream ends meanwhile: the outage is reported by the next
// tick, once.
class WaylandScreenSource::Impl::Tick final : public engine::ScreenTick {
  public:
    Tick(std::shared_ptr<PipeWireStream> pinned, std::vector<std::uint32_t>& scratch)
        : stream_(std::move(pinned)), scratch_(scratch) {}
    // The stream is let go of here, on the ticks' thread, also one that ended.
    ~Tick() override { stream_->unpin(); }
    Tick(const Tick&) = delete;
    Tick& operator=(const Tick&) = delete;

    engine::ScreenSize screenSize() override {
        engine::ScreenSize size;
        read([&](const FrameView& frame) {
            size = {static_cast<std::int32_t>(frame.width),
                    static_cast<std::int32_t>(frame.height)};
        });
        return size;
    }
    void plan(std::span<const engine::ZoneRequest> zones) override {
        rects_.clear();
        for (const engine::ZoneRequest& zone : zones) {
            rects_.push_back(zone.rect);
        }
    }
    // Averaged straight from the frame, without copying it.
    engine::Colour average(std::size_t index, engine::PixelBuffer& /*buffer*/) override {
        const engine::Rect& rect = rects_.at(index);
        engine::Colour colour = 0;
        read([&](const FrameView& frame) { colour = averageRect(frame, rect, scratch_); });
        return colour;
    }

  private:
    void read(const std::function<void(const FrameView&)>& reader) {
        if (!stream_->readPinned(reader)) {
            throw Error(kNoFrameText);
        }
    }

    std::shared_ptr<PipeWireStream> stream_;
    std::vector<std::uint32_t>& scratch_;
    std::vector<engine::Rect> rects_;
};

std::unique_ptr<engine::ScreenTick> WaylandScreenSource::Impl::startTick() {
    releaseFrame();
    std::shared_ptr<PipeWireStream> pinned;
    {
        const std::lock_guard lock(mutex_);
        for (auto* report : {&pending_, &notice_}) {
            if (*report) {
                const std::string text = std::move(**report);
                report->reset();
                throw Error(text);
            }
        }
        if (stream_ == nullptr || stream_->framesReceived() == 0 || !stream_->pin()) {
            return nullptr;
        }
        pinned = stream_;
        if (state_ != CaptureState::Capturing) {
            state_ = CaptureState::Capturing;
            reported_ = false;  // the outage is over; the next one is reported again
        }
    }
    return std::make_unique<Tick>(std::move(pinned), scratch_);
}

int WaylandScreenSource::frameRateFor(std::chrono::milliseconds interval) {
    const auto ms = std::max<std::int64_t>(interval.count(), 1);
    return static_cast<int>(std::max<std::int64_t>((1000 + ms - 1) / ms, 1));
}

WaylandScreenSource::WaylandScreenSource() : WaylandScreenSource(Options{}) {}

WaylandScreenSource::WaylandScreenSource(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

WaylandScreenSource::~WaylandScreenSource() = default;

std::unique_ptr<engine::ScreenTick> WaylandScreenSource::startTick() {
    return impl_->startTick();
}

engine::ScreenSize WaylandScreenSource::screenSize() {
    return impl_->screenSize();
}

void WaylandScreenSource::grab(std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer) {
    impl_->grab(x, y, buffer);
}

void WaylandScreenSource::setSamplingInterval(std::chrono::milliseconds interval) {
    impl_->setSamplingInterval(interval);
}

CaptureState WaylandScreenSource::state() const {
    return impl_->state();
}

std::uint64_t WaylandScreenSource::framesReceived() const {
    return impl_->framesReceived();
}

std::optional<std::chrono::microseconds> WaylandScreenSource::timeToFirstFrame() const {
    return impl_->timeToFirstFrame();
}

}  // namespace rimglow::platform::wayland
