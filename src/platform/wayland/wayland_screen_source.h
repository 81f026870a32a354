#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/screen_source.h"

namespace rimglow::platform::wayland {

// Where capture stands, for the window's ticks and for tests.
enum class CaptureState {
    Starting,   // asking the desktop (its picker may be open) or waiting for the first frame
    Capturing,  // frames arrive; zones are read from the newest
    Lost,       // the cast ended or could not start; it is restored by itself when it can
    Refused,    // the user refused or cancelled; asked again at the next start
};

// The monitor that the user shares through the desktop's ScreenCast portal, read from a
// PipeWire stream. A thread of its own talks to the portal and keeps the stream; each tick
// reads the frame that was newest at its start. The desktop's picker appears once: the choice
// is kept as a restore token (see restore_token.h; in memory for the run when the file cannot
// be written), and a cast that ends is restored with it, without a picker and without the
// user's help, as soon as the desktop allows.
class WaylandScreenSource final : public engine::ScreenSource {
  public:
    struct Options {
        // Where the restore token is kept; empty: defaultTokenFile().
        std::filesystem::path tokenFile;
        // The first wait before a lost cast is tried again; it doubles up to `retryMax`.
        std::chrono::milliseconds retryFirst{1000};
        std::chrono::milliseconds retryMax{5000};
        // The sampling interval until setSamplingInterval() says otherwise.
        std::chrono::milliseconds samplingInterval{100};
        // Whether the desktop is asked for no more frames than the ticks read; false: it
        // sends at its own rate (for comparison).
        bool limitFrameRate = true;
    };

    // The frame rate asked of the desktop for a sampling interval: the ticks' rate rounded
    // up, at least one frame a second, so that a long interval still gets a fresh frame.
    static int frameRateFor(std::chrono::milliseconds interval);

    // Starts asking the desktop at once; never throws for a desktop that says no, since every
    // failure is reported through the ticks (see startTick()).
    WaylandScreenSource();
    explicit WaylandScreenSource(Options options);
    ~WaylandScreenSource() override;
    WaylandScreenSource(const WaylandScreenSource&) = delete;
    WaylandScreenSource& operator=(const WaylandScreenSource&) = delete;

    // A tick that holds the newest frame for all its reads, or none while there is no frame
    // to read. A failure is thrown once, as rimglow::Error with its German text, at the first
    // tick after it happened; until capture works again later ticks get none and no error, so
    // the zones keep their targets and the user sees one report per outage. A choice of the
    // monitor that cannot be stored is reported once the same way.
    std::unique_ptr<engine::ScreenTick> startTick() override;

    // Outside a tick: the size of the newest frame, which is kept for the grab() that follows.
    // Throws rimglow::Error before the first frame.
    engine::ScreenSize screenSize() override;
    // Reads the rectangle from the frame that the size read kept (without one: the newest);
    // outside the monitor black.
    void grab(std::int64_t x, std::int64_t y, engine::PixelBuffer& buffer) override;
    void setSamplingInterval(std::chrono::milliseconds interval) override;

    CaptureState state() const;
    // Frames received since the start, and the time from the start to the first of them.
    std::uint64_t framesReceived() const;
    std::optional<std::chrono::microseconds> timeToFirstFrame() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rimglow::platform::wayland
