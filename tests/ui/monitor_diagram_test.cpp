// The monitor layout diagram of the real setup window on a real X display with several
// monitors of different sizes: as the window moves from one monitor to the next, the caption
// and the picture follow the monitor that shows it, both in the paint box and on the screen.
//
// The monitors are RandR 1.5 monitors laid side by side on one Xvfb screen; Qt's xcb plugin
// makes each of them a QScreen of its own, so a window moved onto one reports it as screen().
#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/factory.h"
#include "platform/x11/c_handles.h"
#include "previews/pixel_grid.h"
#include "support/xvfb.h"
#include "ui/qt/paint_box.h"
#include "ui_test_support.h"

namespace rimglow::test {
namespace {

using platform::x11::Reply;

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kNavy = qRgb(0, 0, 128);
constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr int kDiagramWidth = 152;
constexpr int kDiagramHeight = 114;
constexpr int kFollowTimeoutMs = 3000;  // a dozen diagram ticks

// Corners (X1, Y1, X2, Y2) as the rectangle operation takes them.
struct Corners {
    int x1, y1, x2, y2;
};

// What the diagram shows with the designed setup (distance 25, zone width 50, no
// compensation): the picture area and the zones top, bottom, left, right and centre.
struct Layout {
    Corners area;
    std::array<Corners, 5> zones;
};

struct Monitor {
    const char* name;  // the RandR monitor's name, which Qt gives its screen
    int width;
    int height;
    const char* caption;
    std::optional<Layout> layout;  // none: an all-black diagram
};

// The monitors, left to right on the display.
const std::array<Monitor, 5> kMonitors = {{
    {"M4by3", 1024, 768, "4:3",
     Layout{{0, 0, 152, 114},
            {{{11, 4, 141, 11},
              {11, 103, 141, 110},
              {4, 4, 11, 110},
              {141, 4, 148, 110},
              {66, 50, 87, 64}}}}},
    {"M5by4", 1280, 1024, "5:4",
     Layout{{10, 0, 142, 114},
            {{{19, 3, 133, 9},
              {19, 105, 133, 111},
              {13, 3, 19, 111},
              {133, 3, 139, 111},
              {67, 51, 85, 63}}}}},
    {"M16by9", 1920, 1080, "16:9",
     Layout{{0, 28, 152, 86},
            {{{6, 30, 146, 34},
              {6, 80, 146, 84},
              {2, 30, 6, 84},
              {146, 30, 150, 84},
              {70, 53, 82, 61}}}}},
    {"M16by10", 1680, 1050, "16:10",
     Layout{{0, 19, 152, 95},
            {{{7, 21, 145, 26},
              {7, 88, 145, 93},
              {2, 21, 7, 93},
              {145, 21, 150, 93},
              {68, 52, 83, 62}}}}},
    {"MOther", 1366, 768, "???", std::nullopt},
}};

int monitorLeft(std::size_t index) {
    int left = 0;
    for (std::size_t i = 0; i < index; ++i) {
        left += kMonitors[i].width;
    }
    return left;
}

int displayWidth() {
    return monitorLeft(kMonitors.size());
}

int displayHeight() {
    int height = 0;
    for (const Monitor& m : kMonitors) {
        height = std::max(height, m.height);
    }
    return height;
}

// The expected diagram, built from the corners alone: a black background; the picture area
// with a 1-pixel black border inside its corners (columns X1 to X2 - 1, rows Y1 to Y2 - 1)
// around a navy fill; the zones in yellow without a border, one pixel short of X2 - 1 and
// Y2 - 1.
PixelGrid expectedDiagram(const Monitor& monitor) {
    PixelGrid grid(kDiagramWidth, kDiagramHeight, kBlack);
    if (monitor.layout) {
        const Corners& a = monitor.layout->area;
        grid.fill(a.x1 + 1, a.y1 + 1, a.x2 - 2, a.y2 - 2, kNavy);
        for (const Corners& z : monitor.layout->zones) {
            grid.fill(z.x1, z.y1, z.x2 - 2, z.y2 - 2, kYellow);
        }
    }
    return grid;
}

// ---- The display -----------------------------------------------------------------------

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, Disconnect>;

// Lays the monitors side by side on the display. The first one takes over the display's one
// output, so that the output's own monitor (the whole screen) no longer exists beside them.
void defineMonitors(const std::string& display) {
    XcbConnection connection(xcb_connect(display.c_str(), nullptr));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c) != 0) {
        throw std::runtime_error("cannot connect to " + display);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    if (version == nullptr || (version->major_version == 1 && version->minor_version < 5) ||
        version->major_version < 1) {
        throw std::runtime_error("the X server has no RandR 1.5 monitors");
    }
    const Reply<xcb_randr_get_screen_resources_reply_t> resources(
        xcb_randr_get_screen_resources_reply(c, xcb_randr_get_screen_resources(c, root), nullptr));
    if (resources == nullptr || resources->num_outputs < 1) {
        throw std::runtime_error("the X server has no RandR output");
    }
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_outputs(resources.get())[0];

    for (std::size_t i = 0; i < kMonitors.size(); ++i) {
        const Monitor& m = kMonitors[i];
        const std::string name = m.name;
        const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        if (atom == nullptr) {
            throw std::runtime_error("cannot name the monitor " + name);
        }
        xcb_randr_monitor_info_t info{};
        info.name = atom->atom;
        info.x = static_cast<std::int16_t>(monitorLeft(i));
        info.y = 0;
        info.width = static_cast<std::uint16_t>(m.width);
        info.height = static_cast<std::uint16_t>(m.height);
        // 96 pixels per inch, so that Qt scales none of the monitors.
        info.width_in_millimeters = static_cast<std::uint32_t>(m.width * 254 / 960);
        info.height_in_millimeters = static_cast<std::uint32_t>(m.height * 254 / 960);
        setRandrMonitor(c, root, info, i == 0 ? std::optional(output) : std::nullopt);
    }
}

// This test program's display with its monitors, and its one QApplication on it.
QApplication& applicationOnMonitors() {
    static XvfbServer server(displayWidth(), displayHeight());
    // The monitors must exist before Qt reads the screens. The server keeps them after this
    // connection closes (it runs without a reset at the last client).
    static const bool defined = (defineMonitors(server.display()), true);
    (void)defined;
    return applicationOn(server.display());
}

std::unique_ptr<ui::QtSetupWindow> makeWindowOnMonitors() {
    applicationOnMonitors();
    return makeWindowWithRealBackends();
}

// A position that puts the whole window on the monitor.
QPoint placeOn(std::size_t index) {
    return {monitorLeft(index) + 40, 40};
}

// The paint box as the X server shows it, read back from the screen.
QImage diagramOnScreen(QWidget& window, const QWidget& paintBox) {
    const QPoint at = paintBox.mapTo(&window, QPoint(0, 0));
    return window.screen()
        ->grabWindow(window.winId(), at.x(), at.y(), paintBox.width(), paintBox.height())
        .toImage();
}

const QScreen* screenNamed(const char* name) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String(name)) {
            return screen;
        }
    }
    return nullptr;
}

// ---- Tests -------------------------------------------------------------------------------

class MonitorDiagram : public ::testing::Test {
  protected:
    ConfigHome home;
};

TEST_F(MonitorDiagram, FollowsTheWindowFromMonitorToMonitor) {
    auto window = makeWindowOnMonitors();
    // Without a screen per monitor the window could not change monitors at all.
    for (std::size_t i = 0; i < kMonitors.size(); ++i) {
        const QScreen* screen = screenNamed(kMonitors[i].name);
        ASSERT_NE(screen, nullptr) << "Qt made no screen of the monitor " << kMonitors[i].name;
        ASSERT_EQ(screen->geometry(),
                  QRect(monitorLeft(i), 0, kMonitors[i].width, kMonitors[i].height));
    }
    auto* caption = control<QLabel>(*window, "Label21");
    auto* paintBox = control<ui::PaintBox>(*window, "PaintBox1");
    window->move(placeOn(0));
    window->show();

    // Every monitor in turn, then back to the first: from the all-black diagram to a full one.
    for (const std::size_t index : std::array<std::size_t, 6>{0, 1, 2, 3, 4, 0}) {
        const Monitor& monitor = kMonitors[index];
        SCOPED_TRACE(std::string("on ") + monitor.name + " (" + std::to_string(monitor.width) +
                     "x" + std::to_string(monitor.height) + ")");
        window->move(placeOn(index));
        const PixelGrid expected = expectedDiagram(monitor);
        EXPECT_TRUE(waitUntil(
            [&] {
                return caption->text() == QLatin1String(monitor.caption) &&
                       sameGrid(paintBox->picture(), expected) &&
                       sameGrid(diagramOnScreen(*window, *paintBox), expected);
            },
            kFollowTimeoutMs))
            << "the diagram did not follow the window within " << kFollowTimeoutMs << " ms";
        ASSERT_NE(window->screen(), nullptr);
        EXPECT_EQ(window->screen()->name().toStdString(), monitor.name);
        EXPECT_EQ(caption->text().toStdString(), monitor.caption);
        EXPECT_TRUE(sameGrid(paintBox->picture(), expected)) << "in the paint box";
        EXPECT_TRUE(sameGrid(diagramOnScreen(*window, *paintBox), expected)) << "on the screen";
    }
}

}  // namespace
}  // namespace rimglow::test
