// The Windows program end to end, as a separate process: colours painted on the screen go in,
// exact "SC" lines come out at a server on loopback, and the user's registry holds the setup
// after the window has been closed. The program is driven from outside by window messages,
// as a user's clicks and typing reach it.
#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/zones.h"
#include "loopback_server.h"
#include "program_driver.h"
#include "screen_painter.h"
#include "setup/settings_store.h"
#include "support/end_to_end_scene.h"
#include "support/full_queue_server.h"
#include "ui/win32/win32_setup_window.h"

namespace rimglow::ui::win32 {
namespace {

using namespace std::chrono_literals;
using test::figure;
using test::kIntoTheConnect;
using test::millisecondsSince;
using test::ProgramDriver;

// The lines the program must send for the painted scene with the designed setup, from the
// start channel on.
std::vector<std::string> expectedLines(int startChannel) {
    return test::frameLines(test::expectedFrame(test::kPicture), startChannel);
}

std::string joined(const std::vector<std::string>& lines, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += (i == 0 ? "" : separator) + lines[i];
    }
    return text;
}

TEST(Program, PaintedScreenInExactLinesOutSetupStoredAfterClose) {
    ProgramDriver::forgetUserSetup();
    test::ScreenPainter painter;
    const engine::ScreenSize size = painter.size();
    const engine::ZoneSettings designed;
    for (int zone = 0; zone < 5; ++zone) {
        const test::Rgb& c = test::kPicture[static_cast<std::size_t>(zone)].average;
        painter.fill(engine::zoneRect(zone, size, designed), c.r, c.g, c.b);
    }
    painter.show();
    test::LoopbackServer server;

    ProgramDriver program(RIMGLOW_PROGRAM);
    ASSERT_TRUE(program.waitForWindow());
    // The window comes up in the middle of the screen, over the centre zone: the user moves it
    // aside, between the left zone and the centre zone, where it covers no zone.
    RECT frame;
    ::GetWindowRect(program.window(), &frame);
    const engine::Rect left = engine::zoneRect(1, size, designed);
    const engine::Rect top = engine::zoneRect(2, size, designed);
    const engine::Rect centre = engine::zoneRect(0, size, designed);
    const int x = static_cast<int>(left.x + left.w);
    const int y = static_cast<int>(top.y + top.h);
    ASSERT_LE(x + (frame.right - frame.left), centre.x) << "the window is too wide to move aside";
    ::SetWindowPos(program.window(), nullptr, x, y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    painter.show();

    program.setText("portaddress", std::to_wstring(server.port()));
    program.click("Button2");
    ASSERT_TRUE(server.waitForAccepted(1));

    // The designed fading reaches the targets and keeps sending them, fifteen lines a frame.
    const std::vector<std::string> expected = expectedLines(1);
    const bool reached = server.waitFor(
        [&] {
            const std::vector<std::string> lines = server.lines();
            return lines.size() >= 15 &&
                   std::vector<std::string>(lines.end() - 15, lines.end()) == expected;
        },
        20s);
    const std::vector<std::string> lines = server.lines();
    ASSERT_TRUE(reached) << "expected: " << joined(expected, " | ") << "\nlast lines: "
                         << (lines.size() < 15 ? joined(lines, " | ")
                                               : joined({lines.end() - 15, lines.end()}, " | "));

    // Merged, from another start channel: one line per frame.
    program.setText("startaddressedit", L"100");
    program.click("mergedcmd");
    const std::string merged = joined(expectedLines(100), ";");
    ASSERT_TRUE(server.waitFor(
        [&] {
            const std::vector<std::string> lines = server.lines();
            return !lines.empty() && lines.back() == merged;
        },
        10s))
        << "last line: " << (server.lines().empty() ? "" : server.lines().back());

    // Closing stores the setup in the user's registry and ends the program.
    program.close();
    ASSERT_TRUE(program.waitForExit(10s));
    EXPECT_EQ(program.exitCode(), 0u);
    const ProgramDriver::StoredValues stored = ProgramDriver::userSetup();
    EXPECT_EQ(stored.size(), 18u);
    EXPECT_EQ(stored.at("IP Port"),
              (ProgramDriver::StoredValue{REG_DWORD, std::to_string(server.port())}));
    EXPECT_EQ(stored.at("Startchannel"), (ProgramDriver::StoredValue{REG_DWORD, "100"}));
    EXPECT_EQ(stored.at("Send merged messaged"), (ProgramDriver::StoredValue{REG_DWORD, "1"}));
    EXPECT_EQ(stored.at("IP Address"), (ProgramDriver::StoredValue{REG_SZ, "127.0.0.1"}));
    EXPECT_EQ(stored.at("Timer interval"), (ProgramDriver::StoredValue{REG_DWORD, "100"}));

    // The next start reads it back.
    ProgramDriver again(RIMGLOW_PROGRAM);
    ASSERT_TRUE(again.waitForWindow());
    EXPECT_EQ(again.text("startaddressedit"), "100");
    EXPECT_EQ(again.checked("mergedcmd"), true);
    EXPECT_EQ(again.checked("fadingcheck"), true) << "the switches are not stored";
    again.close();
    ASSERT_TRUE(again.waitForExit(10s));
}

// ---- A connect that waits: the server's handshake never completes ---------------------------

// Presses a button with posted mouse messages, as the user's click arrives: the test goes on
// while the program handles it (a sent click would wait for the whole connect).
void pressWithoutWaiting(const ProgramDriver& program, std::string_view button) {
    const HWND c = program.control(button);
    RECT r;
    ::GetClientRect(c, &r);
    const LPARAM centre = MAKELPARAM(r.right / 2, r.bottom / 2);
    ::PostMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, centre);
    ::PostMessageW(c, WM_LBUTTONUP, 0, centre);
}

// Sets the port of a server whose handshake never completes and presses "Verbinden" in the
// program's window once it is up.
void pressConnect(ProgramDriver& program, std::uint16_t port) {
    ASSERT_TRUE(program.waitForWindow());
    program.setText("portaddress", std::to_wstring(port));
    pressWithoutWaiting(program, "Button2");
}

// The user's stored setup holds every value, the port among them.
void expectEveryValueStoredWithPort(std::uint16_t port) {
    const ProgramDriver::StoredValues stored = ProgramDriver::userSetup();
    EXPECT_EQ(stored.size(), 18u);
    EXPECT_EQ(stored.at("IP Port"), (ProgramDriver::StoredValue{REG_DWORD, std::to_string(port)}));
}

TEST(Program, ACloseRequestWhileConnectingStoresTheSetupAndEndsTheProgram) {
    test::FullQueueServer server;
    ProgramDriver::forgetUserSetup();
    ProgramDriver program(RIMGLOW_PROGRAM);
    ASSERT_NO_FATAL_FAILURE(pressConnect(program, server.port()));
    std::this_thread::sleep_for(kIntoTheConnect);
    const auto asked = std::chrono::steady_clock::now();
    program.close();
    // Not the connect's 21 s.
    ASSERT_TRUE(program.waitForExit(10s));
    figure("WM_CLOSE to exit during a connect", millisecondsSince(asked));
    EXPECT_EQ(program.exitCode(), 0u);
    expectEveryValueStoredWithPort(server.port());
}

TEST(Program, TheEndOfTheSessionWhileConnectingStoresTheSetup) {
    test::FullQueueServer server;
    ProgramDriver::forgetUserSetup();
    ProgramDriver program(RIMGLOW_PROGRAM);
    ASSERT_NO_FATAL_FAILURE(pressConnect(program, server.port()));
    std::this_thread::sleep_for(kIntoTheConnect);
    // As Windows ends a session: it asks, then tells, each with a time limit of its own.
    const auto asked = std::chrono::steady_clock::now();
    DWORD_PTR mayEnd = FALSE;
    ASSERT_NE(::SendMessageTimeoutW(program.window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_NORMAL, 10000, &mayEnd),
              0)
        << "not answered while connecting";
    EXPECT_EQ(mayEnd, static_cast<DWORD_PTR>(TRUE));
    DWORD_PTR ignored = 0;
    ASSERT_NE(::SendMessageTimeoutW(program.window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF,
                                    SMTO_NORMAL, 10000, &ignored),
              0)
        << "not answered while connecting";
    figure("WM_QUERYENDSESSION to WM_ENDSESSION answered during a connect",
           millisecondsSince(asked));
    // Once WM_ENDSESSION has been answered, Windows may end the process at any moment: the
    // setup is stored by then.
    expectEveryValueStoredWithPort(server.port());
}

// The program's open error box ("VELDRIX Rimglow", a dialog of the system's box class) and
// its message, or nullptr.
std::pair<HWND, std::wstring> errorBoxOf(const ProgramDriver& program) {
    struct Search {
        HWND box = nullptr;
        std::wstring text;
    } search;
    search.box = program.visibleWindow(L"#32770", L"VELDRIX Rimglow");
    if (search.box != nullptr) {
        // The message is the box's longest static text.
        ::EnumChildWindows(
            search.box,
            [](HWND child, LPARAM data) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(data);
                wchar_t name[16] = {};
                ::GetClassNameW(child, name, 16);
                wchar_t text[256] = {};
                ::GetWindowTextW(child, text, 256);
                if (std::wstring(name) == L"Static" && std::wstring(text).size() > s.text.size()) {
                    s.text = text;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
    }
    return {search.box, search.text};
}

TEST(Program, AConnectThatRunsOutOfTimeEndsWithItsBoxAndTheWindowStaysUsable) {
    test::FullQueueServer server;
    ProgramDriver::forgetUserSetup();
    ProgramDriver program(RIMGLOW_PROGRAM);
    ASSERT_TRUE(program.waitForWindow());
    program.setText("portaddress", std::to_wstring(server.port()));
    const auto pressed = std::chrono::steady_clock::now();
    pressWithoutWaiting(program, "Button2");
    std::pair<HWND, std::wstring> box;
    const auto deadline = pressed + 60s;
    while ((box = errorBoxOf(program)).first == nullptr &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(box.first, nullptr) << "no error box";
    const long long took = millisecondsSince(pressed);
    figure("connect button to the time-out's box", took);
    EXPECT_EQ(box.second, L"Socket Error # 10060\r\nConnection timed out.");
    // After about 21 s, not after the system's own limit.
    EXPECT_GE(took, 21000);
    EXPECT_LT(took, 40000);
    ::PostMessageW(box.first, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.text("portaddress"), std::to_string(server.port()));
}

}  // namespace
}  // namespace rimglow::ui::win32
