/*
 * Drives Engine against a recorded window and scripted screen sources, pinning down how a sampling
 * tick (Timer1Timer) works out each zone's target colour and how a fading tick (Timer2Timer) moves
 * the current values towards those targets. WindowRecord stands in for both the saturation label
 * and the frame sink, and logs captions and every paint and send. EngineFixture wires it, a 1920 x
 * 1080 PictureSource and a Setup in its designed state into one Engine. The tests fix the order of
 * screen calls within a tick: all size reads and the plan come before any grab. They also fix how
 * a failing zone ends a tick while keeping earlier targets, and the exact step sequences of
 * fadeStep.
 */
#include "engine/engine.h"

#include "engine/correction.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/error.h"
#include "picture_source.h"
#include "setup/labels.h"
#include "support/test_names.h"

namespace rimglow::engine {
namespace {

using test::PictureSource;

// The parts of the setup window the engine talks to, kept as plain records: the saturation
// label's captions in the order written, and every preview and send with its frame.
class WindowRecord : public SaturationView, public FrameSink {
  public:
    // Answers from the `visible` flag, which one test clears to show that a hidden window's centre
    // zone leaves the label and the slider alone.
    bool windowVisible() const override { return visible; }
    // Keeps every caption in the order written, so a test can tell the engine's factor caption
    // from the slider handler's caption that follows it.
    void setSaturationCaption(const std::string& caption) override { captions.push_back(caption); }
    // Paints and sends go into one list, so their order within a tick is checked too.
    void PaintZonePreview(const Frame& current) override { calls.push_back({"paint", current}); }
    void SendChannelValues(const Frame& current) override { calls.push_back({"send", current}); }

    // One paint or send with the frame it carried; the defaulted comparison lets whole call lists
    // be compared at once.
    struct Call {
        std::string kind;
        Frame frame;
        friend bool operator==(const Call&, const Call&) = default;
    };
    bool visible = true;
    std::vector<std::string> captions;
    std::vector<Call> calls;
};

struct EngineFixture : ::testing::Test {
    EngineFixture() {
        // The window's change handler of the saturation slider rewrites the label.
        setup.slidersaturation.setOnChange([this] {
            // A change of position writes a second caption after the one the engine writes from
            // the factor; a position that does not change writes none, as the tests of an already
            // placed slider expect.
            window.setSaturationCaption(
                setup::saturationPercentText(setup.slidersaturation.position()));
        });
    }
    // Fills the whole 1920 x 1080 picture with one colour, so every zone averages to exactly that
    // colour.
    void paint(int r, int g, int b) {
        screen.fill({0, 0, 1920, 1080}, PictureSource::bgrx(r, g, b));
    }
    // Targets hold three bytes per zone in zone order, red first; zone 3's green, for example, is
    // byte 3 x 3 + 1 = 10.
    std::uint8_t target(int zone, int component) const {
        return engine.targetvalues()[static_cast<std::size_t>(3 * zone + component)];
    }

    setup::Setup setup;
    PictureSource screen{1920, 1080};
    WindowRecord window;
    // Declared last because members are built in declaration order, and the engine is handed
    // references to the setup, screen and window above it.
    Engine engine{setup, screen, window, window};
};

// Builds a frame with the same colour in every zone; its 15 bytes hold three for each of the five
// zones.
Frame uniformFrame(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Frame frame{};
    for (std::size_t i = 0; i < frame.size(); i += 3) {
        frame[i] = r;
        frame[i + 1] = g;
        frame[i + 2] = b;
    }
    return frame;
}

// ---------------------------------------------------------------------------------------------
// Saturation label and slider

struct LabelRow {
    // The colour painted, and the centre target it gives in automatic saturation.
    int r, g, b;
    std::uint8_t tr, tg, tb;
    // Where the search leaves the saturation slider, which starts at 384; for the greys, whose
    // factor is nearly 4, it ends at 0.
    int position;
    const char* autoCaption;     // round(100 f) "%"
    const char* handlerCaption;  // round((512 - position) / 1.28) "%"
};

class SaturationLabel : public EngineFixture, public ::testing::WithParamInterface<LabelRow> {};

// Moving the slider from 384 makes two captions. For 200, 100, 50 the factor is 1.6699994, so the
// first caption is "167%"; the slider then stands at 217, and the handler writes (512 - 217) /
// 1.28 = 230.47, so "230%".
TEST_P(SaturationLabel, MovedSliderRewritesTheCaption) {
    const LabelRow& row = GetParam();
    paint(row.r, row.g, row.b);
    engine.ComputeZoneColour(kCentre);
    EXPECT_EQ(setup.slidersaturation.position(), row.position);
    EXPECT_EQ(window.captions, (std::vector<std::string>{row.autoCaption, row.handlerCaption}));
    EXPECT_EQ(target(kCentre, 0), row.tr);
    EXPECT_EQ(target(kCentre, 1), row.tg);
    EXPECT_EQ(target(kCentre, 2), row.tb);
}

TEST_P(SaturationLabel, SliderAlreadyInPlaceKeepsTheFactorCaption) {
    const LabelRow& row = GetParam();
    paint(row.r, row.g, row.b);
    setup.slidersaturation.setPosition(row.position);
    // Placing the slider just now went through the change handler; clearing the captions leaves
    // only what the computation writes.
    window.captions.clear();
    engine.ComputeZoneColour(kCentre);
    EXPECT_EQ(setup.slidersaturation.position(), row.position);
    EXPECT_EQ(window.captions, (std::vector<std::string>{row.autoCaption}));
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, SaturationLabel,
    ::testing::Values(LabelRow{200, 100, 50, 249, 81, 0, 217, "167%", "230%"},
                      LabelRow{255, 0, 0, 253, 0, 0, 284, "100%", "178%"},
                      LabelRow{10, 20, 30, 0, 22, 41, 184, "200%", "256%"},
                      LabelRow{137, 228, 1, 143, 254, 230, 260, "124%", "197%"},
                      LabelRow{128, 128, 128, 128, 128, 128, 0, "400%", "400%"},
                      LabelRow{255, 255, 255, 253, 253, 253, 0, "400%", "400%"}),
    [](const auto& info) {
        return rimglow::test::caseName("Rgb", info.param.r, info.param.g, info.param.b);
    });

// The limit 500 lets the factor reach 4.9900198, captioned "499%". The slider then goes from 384
// to 0, and the handler writes 512 / 1.28 = 400, so "400%". On the second run the slider does not
// move, so "499%" stands alone.
TEST_F(EngineFixture, LimitFiveHundredShowsFourNinetyNineOnlyWithoutMove) {
    setup.MaxSaturation.setValue(500);
    paint(128, 128, 128);
    engine.ComputeZoneColour(kCentre);
    EXPECT_EQ(window.captions, (std::vector<std::string>{"499%", "400%"}));
    window.captions.clear();
    engine.ComputeZoneColour(kCentre);  // the slider stands at 0 already
    EXPECT_EQ(window.captions, (std::vector<std::string>{"499%"}));
}

TEST_F(EngineFixture, LabelAndSliderOnlyForVisibleCentreInAutomaticMode) {
    paint(200, 100, 50);
    // The loop starts at kLeft and so computes every zone but the centre; those zones never touch
    // the label or the slider.
    for (int zone = kLeft; zone < kZoneCount; ++zone) {
        engine.ComputeZoneColour(zone);
    }
    // A hidden window, and then manual mode, each keep the centre from writing a caption or moving
    // the slider.
    window.visible = false;
    engine.ComputeZoneColour(kCentre);
    window.visible = true;
    setup.AutoSaturationCheck.checked = false;
    engine.ComputeZoneColour(kCentre);
    EXPECT_TRUE(window.captions.empty());
    EXPECT_EQ(setup.slidersaturation.position(), 384);
    // The targets are written all the same.
    EXPECT_EQ(target(kBottom, 0), 249);
    EXPECT_EQ(target(kBottom, 1), 81);
    // In manual mode the centre target is whatever the correction gives for the manual setup now
    // in force.
    const CorrectionResult manual = correctColour(packColour(200, 100, 50), setup);
    EXPECT_EQ(target(kCentre, 0), manual.target[0]);
    EXPECT_EQ(target(kCentre, 1), manual.target[1]);
}

// With white everywhere, only the right zone's bytes 9 to 11 take 253; the current values stay
// zero and nothing is painted or sent.
TEST_F(EngineFixture, ComputeWritesOnlyItsZone) {
    paint(255, 255, 255);
    engine.ComputeZoneColour(kRight);
    const Frame expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 253, 253, 253, 0, 0, 0};
    EXPECT_EQ(engine.targetvalues(), expected);
    EXPECT_EQ(engine.currentvalues(), Frame{});
    EXPECT_TRUE(window.calls.empty());
}

// Zones just outside 0 to 4 throw before anything is grabbed from the screen.
TEST_F(EngineFixture, ZoneOutsideTheFrameIsRefused) {
    for (const int zone : {-1, 5}) {
        EXPECT_THROW(engine.ComputeZoneColour(zone), std::out_of_range);
    }
    EXPECT_TRUE(screen.grabs.empty());
}

// ---------------------------------------------------------------------------------------------
// Sampling tick

TEST_F(EngineFixture, WithoutFadingEachTickCopiesPaintsAndSendsOnce) {
    // Without fading, each sampling tick copies the targets into the current values, then paints
    // and sends them, in that order.
    setup.fadingcheck.checked = false;
    paint(255, 0, 0);
    engine.Timer1Timer();
    const Frame red = uniformFrame(253, 0, 0);
    EXPECT_EQ(engine.targetvalues(), red);
    EXPECT_EQ(engine.currentvalues(), red);
    EXPECT_EQ(window.calls, (std::vector<WindowRecord::Call>{{"paint", red}, {"send", red}}));
    engine.Timer1Timer();  // unchanged picture: sent again all the same
    EXPECT_EQ(window.calls.size(), 4u);
    // Two ticks over five zones grab ten times.
    EXPECT_EQ(screen.grabs.size(), 10u);
}

TEST_F(EngineFixture, WithFadingTheTickOnlySetsTargets) {
    // Fading is on in the fixture's setup, so the sampling tick only sets targets; the current
    // values wait for a fading tick.
    paint(255, 0, 0);
    engine.Timer1Timer();
    EXPECT_EQ(engine.targetvalues(), uniformFrame(253, 0, 0));
    EXPECT_EQ(engine.currentvalues(), Frame{});
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(EngineFixture, FailedZoneEndsTheTickWithOldTargetsLeft) {
    setup.fadingcheck.checked = false;
    paint(255, 0, 0);
    engine.Timer1Timer();
    const Frame before = engine.currentvalues();
    window.calls.clear();
    screen.grabs.clear();

    // cx = 1000 gives the top zone a width of -230.
    paint(200, 100, 50);
    setup.compensate43.checked = true;
    setup.compensate43edit.setValue(1000);
    EXPECT_THROW(engine.Timer1Timer(), Error);
    EXPECT_EQ(screen.grabs.size(), 2u);  // zones 0 and 1 were captured and averaged
    // Zones 0 and 1 already hold the new colour's 249, 81, 0; zones 2 to 4 keep the red of the
    // first tick.
    const Frame expected = {249, 81, 0, 249, 81, 0, 253, 0, 0, 253, 0, 0, 253, 0, 0};
    EXPECT_EQ(engine.targetvalues(), expected);
    // Nothing is copied, painted or sent for a failed tick.
    EXPECT_EQ(engine.currentvalues(), before);
    EXPECT_TRUE(window.calls.empty());

    // The next tick starts again at zone 0.
    setup.compensate43.checked = false;
    engine.Timer1Timer();
    EXPECT_EQ(engine.currentvalues(), uniformFrame(249, 81, 0));
    EXPECT_EQ(window.calls.size(), 2u);
}

TEST_F(EngineFixture, AScreenNotAvailableEndsTheTickSilentlyAndAFailureOnlyOnce) {
    setup.fadingcheck.checked = false;
    paint(255, 0, 0);
    engine.Timer1Timer();
    const Frame red = engine.currentvalues();
    window.calls.clear();
    screen.calls.clear();

    // A picture that changed while the screen cannot be read never reaches the targets.
    paint(0, 0, 255);
    int asked = 0;
    // Answers false on the first and third ticks and throws on the second; as the call list shows,
    // each tick asks once and goes no further.
    screen.onAvailable = [&] {
        if (++asked == 2) {
            throw Error("Die Bildschirmaufnahme wurde beendet");
        }
        return false;
    };
    engine.Timer1Timer();
    EXPECT_THROW(engine.Timer1Timer(), Error);
    engine.Timer1Timer();
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"available", "available", "available"}));
    // The blue picture never reached the targets, so both frames are still the red of the first
    // tick.
    EXPECT_EQ(engine.targetvalues(), red);
    EXPECT_EQ(engine.currentvalues(), red);
    EXPECT_TRUE(window.calls.empty());

    // With the hook removed, the next tick reads the blue picture.
    screen.onAvailable = nullptr;
    engine.Timer1Timer();
    EXPECT_EQ(engine.currentvalues(), uniformFrame(0, 0, 253));
}

TEST_F(EngineFixture, FadingGoesOnAfterAFailedTick) {
    // The failure leaves red targets of 253 in zones 0 and 1 only; fading stays on.
    paint(255, 0, 0);
    setup.compensate43.checked = true;
    setup.compensate43edit.setValue(1000);
    EXPECT_THROW(engine.Timer1Timer(), Error);
    // One fading tick with damping 8 moves those zones up from 0 by 253 / 8 = 31. It paints and
    // sends the result although the sampling tick failed.
    engine.Timer2Timer();
    // Zones 0 and 1 got targets before the failure: red 253 / 8 = 31.
    const Frame expected = {31, 0, 0, 31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(engine.currentvalues(), expected);
    EXPECT_EQ(window.calls,
              (std::vector<WindowRecord::Call>{{"paint", expected}, {"send", expected}}));
}

// ---------------------------------------------------------------------------------------------
// The tick as the screen source sees it

const std::vector<ZoneRequest> kDesignedZones = {{kCentre, {885, 490, 150, 100}},
                                                 {kLeft, {25, 25, 50, 1030}},
                                                 {kTop, {75, 25, 1770, 50}},
                                                 {kRight, {1845, 25, 50, 1030}},
                                                 {kBottom, {75, 1005, 1770, 50}}};

TEST_F(EngineFixture, TickHandsOverEveryRectangleBeforeTheFirstRead) {
    // One tick hands the source a single plan of all five rectangles, in the order of
    // kDesignedZones, before the first grab.
    engine.Timer1Timer();
    ASSERT_EQ(screen.ticks.size(), 1u);
    EXPECT_EQ(screen.ticks[0], kDesignedZones);
    // The screen size is still read once for every zone, all of them before any zone is read.
    EXPECT_EQ(screen.calls,
              (std::vector<std::string>{"size", "size", "size", "size", "size", "begin", "grab",
                                        "grab", "grab", "grab", "grab", "end"}));
}

TEST_F(EngineFixture, SetupReadAtEachSizeReadShapesThatZone) {
    // Each zone reads the setup after its own size read: a change made at the size read of
    // zone k is that zone's and the later zones' rectangle.
    screen.onSizeRead = [&] { setup.ambiareaedit.setValue(40 + 10 * screen.sizeReads); };
    // The k-th size read, counted from 1, sets the area to 40 + 10k. The centre, read first, gets
    // 50 and keeps 150 x 100. The left zone gets 60 and is 60 wide. The bottom gets 90, so it is
    // 90 high and starts at y = 1080 - 90 - 25 = 965.
    engine.Timer1Timer();
    ASSERT_EQ(screen.ticks.size(), 1u);
    const std::vector<ZoneRequest> expected = {
        {kCentre, {960 - 75, 540 - 50, 150, 100}},
        {kLeft, {25, 25, 60, 1030}},
        {kTop, {25 + 70, 25, 1920 - 140 - 50, 70}},
        {kRight, {1920 - 80 - 25, 25, 80, 1030}},
        {kBottom, {25 + 90, 1080 - 90 - 25, 1920 - 180 - 50, 90}}};
    EXPECT_EQ(screen.ticks[0], expected);
}

TEST_F(EngineFixture, FailedZoneIsNotHandedOverAndNoLaterZoneIsWorkedOut) {
    setup.compensate43.checked = true;
    setup.compensate43edit.setValue(1000);  // the top zone's width is -230
    // The third size read, the top zone's, fails. The centre and left zones are still planned and
    // grabbed, and they get their targets before the error leaves the tick.
    EXPECT_THROW(engine.Timer1Timer(), Error);
    ASSERT_EQ(screen.ticks.size(), 1u);
    // With cx = 1000 the left zone starts at x = 25 + 1000 = 1025.
    EXPECT_EQ(screen.ticks[0], (std::vector<ZoneRequest>{{kCentre, {885, 490, 150, 100}},
                                                         {kLeft, {1025, 25, 50, 1030}}}));
    EXPECT_EQ(screen.calls,
              (std::vector<std::string>{"size", "size", "size", "begin", "grab", "grab", "end"}));
    // The capture buffer is left as a capture of the failed zone leaves it.
    EXPECT_FALSE(engine.capturebmp().hasPixels());
    EXPECT_EQ(engine.capturebmp().height(), 50);
}

TEST_F(EngineFixture, FirstZoneFailingStartsNoTick) {
    setup.ambiareaedit.setValue(6700);  // the centre zone, 20100 x 13400, is too large
    EXPECT_THROW(engine.Timer1Timer(), Error);
    // The centre is the first zone worked out, so its failure comes after one size read and before
    // any plan, and the targets stay zero.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"size"}));
    EXPECT_EQ(engine.targetvalues(), Frame{});
}

TEST_F(EngineFixture, ComputeZoneColourIsATickOfItsOneZone) {
    // Computing one zone runs a whole tick of its own: one size read, a plan holding only that
    // zone's rectangle, one grab and the end.
    engine.ComputeZoneColour(kRight);
    EXPECT_EQ(screen.ticks, (std::vector<std::vector<ZoneRequest>>{{kDesignedZones[kRight]}}));
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"size", "begin", "grab", "end"}));
}

// A source that answers averages of its own without ever giving pixels, as a backend does that
// keeps the average of an unchanged zone; it can also fail at the start or at one zone.
class AverageSource : public ScreenSource {
  public:
    // Each tick object logs into this source. A grab counts as a test failure, since every average
    // here comes from the tick.
    std::unique_ptr<ScreenTick> startTick() override { return std::make_unique<Tick>(*this); }
    ScreenSize screenSize() override { return {1920, 1080}; }
    void grab(std::int64_t, std::int64_t, PixelBuffer&) override { ADD_FAILURE() << "grab"; }

    std::array<Colour, kZoneCount> averages{};
    int failZone = -1;
    bool failBegin = false;
    std::vector<std::string> calls;

  private:
    class Tick : public ScreenTick {
      public:
        explicit Tick(AverageSource& source) : source_(source) {}
        // The end is logged only when a plan was handed over. The plan is stored before the
        // planned failure, so a failed begin still logs its end.
        ~Tick() override {
            if (!zones_.empty()) {
                source_.calls.push_back("end");
            }
        }
        Tick(const Tick&) = delete;
        Tick& operator=(const Tick&) = delete;
        ScreenSize screenSize() override { return source_.screenSize(); }
        void plan(std::span<const ZoneRequest> zones) override {
            zones_.assign(zones.begin(), zones.end());
            source_.calls.push_back("begin " + std::to_string(zones.size()));
            if (source_.failBegin) {
                throw Error("begin");
            }
        }
        // Reads by position in the plan and answers the average stored for that zone's id,
        // throwing at the zone chosen to fail.
        Colour average(std::size_t index, PixelBuffer&) override {
            const ZoneRequest& zone = zones_[index];
            source_.calls.push_back("read " + std::to_string(index) + " zone " +
                                    std::to_string(zone.zone));
            if (zone.zone == source_.failZone) {
                throw Error("read");
            }
            return source_.averages[static_cast<std::size_t>(zone.zone)];
        }

      private:
        AverageSource& source_;
        std::vector<ZoneRequest> zones_;
    };
};

struct AverageSourceFixture : EngineFixture {
    AverageSource source;
    // A second engine over the same setup and window, reading from the average source instead of
    // the picture.
    Engine averaging{setup, source, window, window};
};

TEST_F(AverageSourceFixture, AveragesFromTheSourceGoIntoTheTargets) {
    setup.fadingcheck.checked = false;
    source.averages = {packColour(200, 100, 50), packColour(255, 0, 0), packColour(10, 20, 30),
                       packColour(137, 228, 1), packColour(255, 255, 255)};
    averaging.Timer1Timer();
    // Each zone's target is the correction of the average the source gave for that zone.
    for (int zone = 0; zone < kZoneCount; ++zone) {
        const CorrectionResult expected =
            correctColour(source.averages[static_cast<std::size_t>(zone)], setup);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(averaging.targetvalues()[static_cast<std::size_t>(3 * zone + c)],
                      expected.target[static_cast<std::size_t>(c)])
                << "zone " << zone;
        }
    }
    EXPECT_EQ(source.calls,
              (std::vector<std::string>{"begin 5", "read 0 zone 0", "read 1 zone 1",
                                        "read 2 zone 2", "read 3 zone 3", "read 4 zone 4", "end"}));
    EXPECT_EQ(window.calls.size(), 2u);
    // The centre's automatic saturation moved the slider as with pixels read.
    EXPECT_EQ(setup.slidersaturation.position(), 217);
}

TEST_F(AverageSourceFixture, FailedReadEndsTheTickAtItsZone) {
    setup.fadingcheck.checked = false;
    source.averages.fill(packColour(255, 0, 0));
    source.failZone = kRight;
    EXPECT_THROW(averaging.Timer1Timer(), Error);
    // Zones 0 to 2 got red targets before the right zone's read failed. The bottom zone is never
    // read, and the tick still logs its end.
    const Frame expected = {253, 0, 0, 253, 0, 0, 253, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(averaging.targetvalues(), expected);
    EXPECT_EQ(source.calls, (std::vector<std::string>{"begin 5", "read 0 zone 0", "read 1 zone 1",
                                                      "read 2 zone 2", "read 3 zone 3", "end"}));
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(AverageSourceFixture, FailedBeginEndsTheTickBeforeAnyZone) {
    source.failBegin = true;
    EXPECT_THROW(averaging.Timer1Timer(), Error);
    // A failing plan ends the tick before any read, and the targets stay zero.
    EXPECT_EQ(source.calls, (std::vector<std::string>{"begin 5", "end"}));
    EXPECT_EQ(averaging.targetvalues(), Frame{});
}

// ---------------------------------------------------------------------------------------------
// Fading tick

TEST_F(EngineFixture, FadingTickFadesEveryByteThenPaintsAndSends) {
    // Manual and neutral: 200, 100, 50 gives the targets 201, 100, 50 in every zone.
    setup.AutoSaturationCheck.checked = false;
    setup.sliderluminance.setPosition(127);
    paint(200, 100, 50);
    engine.Timer1Timer();
    // Green fades from 0 to 100 with damping 8. The first step is 100 / 8 = 12; once the gap is
    // below 8, the last step jumps from 93 to 100.
    const std::vector<int> green = {12, 23, 32, 40, 47, 53, 58, 63, 67, 71, 74, 77, 79,
                                    81, 83, 85, 86, 87, 88, 89, 90, 91, 92, 93, 100};
    for (const int expected : green) {
        engine.Timer2Timer();
        for (std::size_t zone = 0; zone < kZoneCount; ++zone) {
            ASSERT_EQ(engine.currentvalues()[3 * zone + 1], expected);
        }
        // Every fading tick ends by sending the current frame, after painting it.
        ASSERT_EQ(window.calls.back(), (WindowRecord::Call{"send", engine.currentvalues()}));
    }
    EXPECT_EQ(window.calls.size(), 2 * green.size());
    EXPECT_EQ(engine.currentvalues()[0], 190);  // red, on its way to 201
    EXPECT_EQ(engine.currentvalues()[2], 50);   // blue arrived earlier

    // Red arrives after 30 ticks; settled, every tick still paints and sends the same frame.
    for (int tick = 26; tick <= 30; ++tick) {
        engine.Timer2Timer();
    }
    ASSERT_EQ(engine.currentvalues(), uniformFrame(201, 100, 50));
    const std::size_t calls = window.calls.size();
    engine.Timer2Timer();
    EXPECT_EQ(window.calls.size(), calls + 2);
    EXPECT_EQ(window.calls.back(), (WindowRecord::Call{"send", uniformFrame(201, 100, 50)}));
}

TEST_F(EngineFixture, FadingReadsTheDampingAtEveryTick) {
    setup.AutoSaturationCheck.checked = false;
    setup.sliderluminance.setPosition(127);
    paint(200, 100, 50);
    engine.Timer1Timer();
    setup.fadingspeededit.setValue(2);
    // With damping 2 the first step is (100 - 0) / 2 = 50.
    engine.Timer2Timer();
    EXPECT_EQ(engine.currentvalues()[1], 50);
    setup.fadingspeededit.setValue(24);
    engine.Timer2Timer();
    EXPECT_EQ(engine.currentvalues()[1], 52);  // 50 / 24 = 2
}

TEST_F(EngineFixture, FadingFollowsTargetsThatChangeMidway) {
    paint(255, 255, 255);  // white: targets 253
    engine.Timer1Timer();
    engine.Timer2Timer();
    // With damping 8 the white target 253 gives a first step of 253 / 8 = 31.
    EXPECT_EQ(engine.currentvalues()[0], 31);
    paint(0, 0, 0);
    // The black picture lowers the targets to 0 in the middle of the fade.
    engine.Timer1Timer();
    engine.Timer2Timer();
    EXPECT_EQ(engine.currentvalues()[0], 28);  // 31 - 31 / 8
}

TEST_F(EngineFixture, TurningFadingOffJumpsToTheTargets) {
    paint(255, 255, 255);
    engine.Timer1Timer();
    engine.Timer2Timer();
    setup.fadingcheck.checked = false;
    // With fading off, the next sampling tick puts the targets straight into the current values.
    engine.Timer1Timer();
    EXPECT_EQ(engine.currentvalues(), uniformFrame(253, 253, 253));
}

struct FadeCase {
    const char* name;
    int damping;
    std::uint8_t from, to;
    std::vector<int> values;  // the current value after each tick, up to the target
};

class FadeStep : public ::testing::TestWithParam<FadeCase> {};

TEST_P(FadeStep, ReachesTheTargetInTheseSteps) {
    const FadeCase& c = GetParam();
    std::uint8_t current = c.from;
    std::vector<int> got;
    // At least one tick, so that a fade that starts at its target steps too.
    do {
        current = fadeStep(current, c.to, c.damping);
        got.push_back(current);
    } while (current != c.to && got.size() < 1000);
    EXPECT_EQ(got, c.values);
}

// The cases show the rule: each step moves by the gap divided by the damping, rounded down, and a
// gap smaller than the damping closes in one step. Examples are 93 to 100 with damping 8 and 100
// to 123 with damping 24.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, FadeStep,
    ::testing::Values(
        FadeCase{"Up8", 8, 0, 100, {12, 23, 32, 40, 47, 53, 58, 63, 67, 71, 74, 77, 79,
                                    81, 83, 85, 86, 87, 88, 89, 90, 91, 92, 93, 100}},
        FadeCase{"Down8", 8, 100, 0, {88, 77, 68, 60, 53, 47, 42, 37, 33, 29, 26, 23, 21,
                                      19, 17, 15, 14, 13, 12, 11, 10, 9,  8,  7,  0}},
        FadeCase{"Up2", 2, 0, 255, {127, 191, 223, 239, 247, 251, 253, 254, 255}},
        FadeCase{"Up24To30", 24, 0, 30, {1, 2, 3, 4, 5, 6, 7, 30}},
        FadeCase{"SmallerThanDamping", 24, 100, 123, {123}},
        FadeCase{"DownSmallerThanDamping", 24, 123, 100, {100}},
        FadeCase{"AlreadyThere", 8, 77, 77, {77}}),
    [](const auto& info) { return std::string(info.param.name); });

// At the target the step is zero for every damping from 2 to 24, the byte limits 0 and 255
// included.
TEST(FadeStepAtTheTarget, StaysThereForEveryDamping) {
    for (int damping = 2; damping <= 24; ++damping) {
        for (const int value : {0, 1, 77, 254, 255}) {
            const auto v = static_cast<std::uint8_t>(value);
            EXPECT_EQ(fadeStep(v, v, damping), value) << "D " << damping;
        }
    }
}

TEST(FadeStepShape, UpWith24TakesSeventyTicksEndingWithAJumpFrom232) {
    // The worked figures: 70 ticks, no step larger than 10 before the last, which jumps
    // from 232 to 255.
    std::vector<int> values;
    std::uint8_t current = 0;
    // Up from 0 with damping 24, the first step is 255 / 24 = 10, the largest. The last step
    // starts at 232 because its gap of 23 is below 24.
    while (current != 255 && values.size() < 1000) {
        current = fadeStep(current, 255, 24);
        values.push_back(current);
    }
    ASSERT_EQ(values.size(), 70u);
    EXPECT_EQ(values[68], 232);
    EXPECT_EQ(values[69], 255);
    int largest = values[0];
    // The final jump is left out, so only the steps before it are checked to rise and to stay at
    // or under 10.
    for (std::size_t i = 1; i + 1 < values.size(); ++i) {
        EXPECT_GT(values[i], values[i - 1]);
        largest = std::max(largest, values[i] - values[i - 1]);
    }
    EXPECT_EQ(largest, 10);
}

}  // namespace
}  // namespace rimglow::engine
