// The Win32 setup window, driven by window messages as a user's mouse and keyboard drive it:
// through its driver, the setup view contract that the Qt view passes too
// (ui/setup_view_contract.h); and this view's own: its controls' classes, ids and captions,
// the keyboard order, the wheel, the connect button, the error boxes and their stacking, the
// manifest and the resources. The backends are the real ones: GDI, Winsock with a server on
// loopback, the registry below a key of the test's own.
#include "ui/win32/win32_setup_window.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/win32/wide_text.h"
#include "loopback_server.h"
#include "platform/win32/gdi_screen_source.h"
#include "platform/win32/registry_key_store.h"
#include "platform/win32/winsock_connection.h"
#include "setup/labels.h"
#include "setup/settings_store.h"
#include "support/test_helpers.h"
#include "ui/form/window_layout.h"
#include "ui/previews/previews.h"
#include "ui/setup_view_contract.h"
#include "ui/win32/pictures.h"
#include "ui/win32/resource_ids.h"

namespace rimglow::ui::win32 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Timer = SetupView::Timer;
using test::CloseResult;
using test::eventually;
using test::StoreFailureText;

std::string utf8(const std::wstring& text) {
    return toUtf8(text);
}

std::string textOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return utf8(text);
}

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// Handles the messages of this thread for a while, as the program's loop would.
void pump(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    do {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(2ms);
    } while (Clock::now() < end);
}

// Pumps until the condition holds; false when it did not within the time.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end) {
            return false;
        }
        pump(5ms);
    }
    return true;
}

// The application's message boxes of this process that are open.
std::vector<HWND> errorBoxes() {
    std::vector<HWND> boxes;
    ::EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) &&
                classOf(window) == L"#32770" && textOf(window) == "VELDRIX Rimglow") {
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

// The message of a box: its longest static text.
std::string boxText(HWND box) {
    std::string longest;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM found) -> BOOL {
            auto& text = *reinterpret_cast<std::string*>(found);
            if (classOf(child) == L"Static" && textOf(child).size() > text.size()) {
                text = textOf(child);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&longest));
    return longest;
}

std::vector<std::string> boxTexts() {
    std::vector<std::string> texts;
    for (const HWND box : errorBoxes()) {
        texts.push_back(boxText(box));
    }
    return texts;
}

void closeBoxes() {
    for (const HWND box : errorBoxes()) {
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
}

// The pixels of a window as they are on the screen, BGRX without the top byte.
std::vector<std::uint32_t> screenPixels(HWND window) {
    RECT r;
    ::GetWindowRect(window, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ::GdiFlush();
    std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                      static_cast<const std::uint32_t*>(bits) + w * h);
    for (auto& p : pixels) {
        p &= 0x00FFFFFFu;
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

// The centre of a control in its own client coordinates, as mouse messages carry it.
LPARAM centre(HWND c) {
    RECT r;
    ::GetClientRect(c, &r);
    return MAKELPARAM(r.right / 2, r.bottom / 2);
}
// A click with the left mouse button: pressed and released over the control.
void sendClick(HWND c) {
    ::SendMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, centre(c));
    ::SendMessageW(c, WM_LBUTTONUP, 0, centre(c));
    pump(10ms);
}
// The right mouse button released over the control (a check box does not change).
void sendRightButton(HWND c) {
    ::SendMessageW(c, WM_RBUTTONDOWN, MK_RBUTTON, centre(c));
    ::SendMessageW(c, WM_RBUTTONUP, 0, centre(c));
    pump(10ms);
}
// A key pressed and released while the control has the focus.
void sendKey(HWND c, UINT virtualKey) {
    ::SetFocus(c);
    ::SendMessageW(c, WM_KEYDOWN, virtualKey, 1);
    ::SendMessageW(c, WM_KEYUP, virtualKey, 0xC0000001);
    pump(10ms);
}

// Runs the steps on a thread of their own, as a user working beside the program, while this
// thread runs the window's messages. A message box's own loop, which holds this thread while
// the box is open, then handles what the steps send to the window.
void asUser(const std::function<void()>& steps) {
    std::atomic<bool> done{false};
    std::thread user([&] {
        steps();
        done = true;
    });
    while (!done) {
        pump(5ms);
    }
    user.join();
}

void initCommonControls() {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
}

// The registry key of one test, below which the window's store keeps the setup; made empty
// for the test and deleted after it.
class TestRegistryRoot {
  public:
    TestRegistryRoot() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::string("Software\\Rimglow window tests\\") + info->test_suite_name() + "." +
                info->name() + "-" + std::to_string(::GetCurrentProcessId());
        std::replace(path_.begin(), path_.end(), '/', '-');
        ::RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        EXPECT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    ~TestRegistryRoot() {
        ::RegCloseKey(key_);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }
    TestRegistryRoot(const TestRegistryRoot&) = delete;
    TestRegistryRoot& operator=(const TestRegistryRoot&) = delete;

    HKEY key() const { return key_; }

  private:
    std::string path_;
    HKEY key_ = nullptr;
};

// The window with the real backends (GDI, Winsock, the registry below the given key).
std::unique_ptr<Win32SetupWindow> makeWindow(HKEY root) {
    Backends backends;
    backends.screen = std::make_unique<platform::win32::GdiScreenSource>();
    backends.idclient = std::make_unique<platform::win32::WinsockConnection>();
    backends.store = std::make_unique<platform::win32::RegistryKeyStore>(root);
    return std::make_unique<Win32SetupWindow>(std::move(backends));
}

// The driver of the setup view contract (setup_view_contract.h): the window shown (the splash
// held for its second), worked by window messages as the user's keyboard and mouse do.
class Win32SetupViewDriver {
  public:
    Win32SetupViewDriver() {
        initCommonControls();
        window_ = makeWindow(root_.key());
        readSplash();
        const auto start = Clock::now();
        window_->show();
        splash_.firstShow =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        splash_.upAfterFirstShow = ::IsWindow(splashWindow_) != FALSE;
        splash_.windowShown = ::IsWindowVisible(window_->window()) != FALSE;
        pump(20ms);
    }
    ~Win32SetupViewDriver() {
        closeBoxes();
        pump(50ms);
        window_.reset();
        pump(50ms);
    }
    Win32SetupViewDriver(const Win32SetupViewDriver&) = delete;
    Win32SetupViewDriver& operator=(const Win32SetupViewDriver&) = delete;

    setup::Setup& values() { return window_->setupValues(); }
    std::string text(std::string_view name) { return textOf(control(name)); }
    int position(std::string_view name) {
        return static_cast<int>(::SendMessageW(control(name), TBM_GETPOS, 0, 0));
    }
    bool checked(std::string_view name) {
        return ::SendMessageW(control(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    bool enabled(std::string_view name) { return ::IsWindowEnabled(control(name)) != FALSE; }
    void key(std::string_view name, test::Key key) { sendKey(control(name), virtualKey(key)); }
    void click(std::string_view name) { sendClick(control(name)); }
    void releaseOnly(std::string_view name) { sendRightButton(control(name)); }
    bool fadingTickRunning() { return window_->timerEnabled(Timer::Timer2); }
    void setText(std::string_view name, std::string_view text) {
        ::SetWindowTextW(control(name), toWide(text).value().c_str());
    }
    CloseResult requestClose() {
        const HWND main = window_->window();
        CloseResult result;
        asUser([&] {
            ::PostMessageW(main, WM_CLOSE, 0, 0);
            EXPECT_TRUE(eventually([main] { return !errorBoxes().empty() || !::IsWindow(main); }));
            result.boxes = boxTexts();
            result.closed = !::IsWindow(main);
            closeBoxes();
            EXPECT_TRUE(eventually([] { return errorBoxes().empty(); }));
        });
        return result;
    }
    // Typed characters, replacing the whole text, which is selected first.
    void type(std::string_view name, std::string_view typed) {
        const HWND c = control(name);
        ::SetFocus(c);
        ::SendMessageW(c, EM_SETSEL, 0, -1);
        if (typed.empty()) {
            ::SendMessageW(c, WM_CHAR, L'\b', 1);
        }
        for (const char ch : typed) {
            ::SendMessageW(c, WM_CHAR, static_cast<wchar_t>(ch), 1);
        }
        pump(10ms);
    }
    int samplingInterval() { return window_->timerInterval(Timer::Timer1); }
    // Read at the window's creation and around its first show, which the constructor made.
    test::SplashFacts splash() const { return splash_; }
    void show() {}  // shown by the constructor
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout) {
        return pumpUntil(condition, timeout);
    }
    // The pixels on the screen.
    std::vector<std::uint32_t> shownPixels(std::string_view name) {
        return screenPixels(control(name));
    }
    static Size monitor() {
        return {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    }
    const Trimglowform& form() { return window_->form(); }
    // Logging off: Windows asks, then ends the session; the program ends right after.
    void endSession() {
        EXPECT_EQ(::SendMessageW(window_->window(), WM_QUERYENDSESSION, 0, 0), TRUE);
        ::SendMessageW(window_->window(), WM_ENDSESSION, TRUE, 0);
    }
    test::Box geometry(std::string_view name) {
        const HWND main = window_->window();
        const HWND c = control(name);
        RECT r;
        ::GetWindowRect(c, &r);
        ::MapWindowPoints(HWND_DESKTOP, main, reinterpret_cast<POINT*>(&r), 2);
        const auto* value = setup::findSetupValue(name);
        if (value != nullptr && value->kind() == setup::ValueKind::SpinEdit) {
            // The edit and its buttons share the designed width.
            const HWND buttons = ::GetWindow(c, GW_HWNDNEXT);
            EXPECT_EQ(classOf(buttons), UPDOWN_CLASSW);
            RECT b;
            ::GetWindowRect(buttons, &b);
            ::MapWindowPoints(HWND_DESKTOP, main, reinterpret_cast<POINT*>(&b), 2);
            r.right = b.right;
        }
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    int scaled(int logical) { return win32::scaled(logical, windowDpi(window_->window())); }
    std::vector<CloseResult> requestCloseWhileBoxesStayOpen(int requests) {
        const HWND main = window_->window();
        std::vector<CloseResult> results;
        asUser([&] {
            for (int i = 0; i < requests; ++i) {
                const std::size_t before = errorBoxes().size();
                ::PostMessageW(main, WM_CLOSE, 0, 0);
                EXPECT_TRUE(eventually(
                    [main, before] { return errorBoxes().size() > before || !::IsWindow(main); }));
                results.push_back({!::IsWindow(main), boxTexts()});
            }
            // The box has no owner and goes with the program's end; here the test closes it.
            closeBoxes();
            EXPECT_TRUE(eventually([] { return errorBoxes().empty(); }));
        });
        return results;
    }
    // Below a volatile key no lasting key can be made: nothing in the window can mend that.
    StoreFailureText breakStore() {
        EXPECT_EQ(::RegDeleteTreeA(root_.key(), "Software"), ERROR_SUCCESS);
        HKEY software = nullptr;
        EXPECT_EQ(::RegCreateKeyExA(root_.key(), "Software", 0, nullptr, REG_OPTION_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &software, nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(software);
        return {"Erzeugung von Schlüssel Orvanta misslungen: '",
                "\\Software\\Orvanta' kann nicht angelegt werden (unter einem flüchtigen "
                "Schlüssel kann kein dauerhafter angelegt werden)"};
    }
    void loadStored(setup::Setup& into) {
        platform::win32::RegistryKeyStore store(root_.key());
        setup::LoadSettings(into, store);
    }

  private:
    HWND control(std::string_view name) const {
        const HWND c = window_->control(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static UINT virtualKey(test::Key key) {
        switch (key) {
            case test::Key::Up:
                return VK_UP;
            case test::Key::Down:
                return VK_DOWN;
            case test::Key::PageUp:
                return VK_PRIOR;
            case test::Key::PageDown:
                return VK_NEXT;
            case test::Key::Home:
                return VK_HOME;
            case test::Key::End:
                return VK_END;
            case test::Key::Space:
                return VK_SPACE;
        }
        return 0;
    }

    void readSplash() {
        splashWindow_ = ::FindWindowW(kSplashWindowClass, L"splashscreenform");
        splash_.upAtCreation = splashWindow_ != nullptr && ::IsWindowVisible(splashWindow_);
        if (splashWindow_ == nullptr) {
            return;
        }
        RECT client;
        ::GetClientRect(splashWindow_, &client);
        ::MapWindowPoints(splashWindow_, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
        splash_.box = {client.left, client.top, client.right - client.left,
                       client.bottom - client.top};
        const auto style = static_cast<DWORD>(::GetWindowLongPtrW(splashWindow_, GWL_STYLE));
        splash_.frameless = (style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER)) == 0;
        splash_.screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
        splash_.screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    }

    TestRegistryRoot root_;
    std::unique_ptr<Win32SetupWindow> window_;
    HWND splashWindow_ = nullptr;
    test::SplashFacts splash_;
};

class Win32Window : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { initCommonControls(); }

    void SetUp() override { root_ = std::make_unique<TestRegistryRoot>(); }

    void TearDown() override {
        closeBoxes();
        pump(50ms);
        window_.reset();
        pump(50ms);
        root_.reset();
    }

    // Makes the window with the real backends and shows it; the first show holds the splash
    // for its second. Without show, the window is as its creation left it: no tick has run.
    void open(bool show = true) {
        window_ = makeWindow(rootKey());
        if (show) {
            window_->show();
            pump(20ms);
        }
    }
    HKEY rootKey() const { return root_->key(); }

    HWND control(std::string_view name) const {
        const HWND c = window_->control(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    std::string text(std::string_view name) const { return textOf(control(name)); }
    setup::Setup& values() { return window_->setupValues(); }

    void click(std::string_view name) { sendClick(control(name)); }
    void key(std::string_view name, UINT virtualKey) { sendKey(control(name), virtualKey); }
    // Typed characters, replacing the selected text; first everything is selected.
    void typeReplacing(std::string_view name, std::wstring_view typed) {
        const HWND c = control(name);
        ::SetFocus(c);
        ::SendMessageW(c, EM_SETSEL, 0, -1);
        for (const wchar_t ch : typed) {
            ::SendMessageW(c, WM_CHAR, ch, 1);
        }
        pump(10ms);
    }

    std::unique_ptr<TestRegistryRoot> root_;
    std::unique_ptr<Win32SetupWindow> window_;
};

TEST_F(Win32Window, EveryControlIsMadeAsItsWin32ClassWithItsCaptionAndId) {
    open(false);
    const HWND main = window_->window();
    EXPECT_EQ(classOf(main), kSetupWindowClass);
    EXPECT_EQ(textOf(main), "Rimglow-Setup");
    const UINT dpi = windowDpi(main);
    RECT client;
    ::GetClientRect(main, &client);
    EXPECT_EQ(client.right, scaled(kClientSize.width, dpi));
    EXPECT_EQ(client.bottom, scaled(kClientSize.height, dpi));
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(main, GWL_STYLE));
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0u) << "a fixed single border";

    for (const ControlRow& row : creationOrder()) {
        SCOPED_TRACE(std::string(row.name()));
        const HWND c = control(row.name());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(::GetDlgCtrlID(c), controlId(row.name()));
        // Its place, size and enabled state are the setup view contract's.
        if (row.control != nullptr && row.control->kind != ControlKind::Memo &&
            row.control->kind != ControlKind::Picture) {
            EXPECT_EQ(text(row.name()), row.control->caption);
        }
        if (row.value != nullptr && row.value->kind() == setup::ValueKind::CheckBox) {
            EXPECT_EQ(text(row.name()), row.value->caption);
            EXPECT_EQ(::SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED, row.value->initial != 0);
        }
    }
    EXPECT_EQ(classOf(control("sliderr")), TRACKBAR_CLASSW);
    EXPECT_EQ(text("ipaddress"), "127.0.0.1");
    EXPECT_EQ(text("portaddress"), "10160");
    EXPECT_EQ(text("timerintervaledit"), "100");
    EXPECT_EQ(::SendMessageW(control("sliderluminance"), TBM_GETPOS, 0, 0), 128);
    EXPECT_EQ(::SendMessageW(control("slidersaturation"), TBM_GETRANGEMAX, 0, 0), 512);
    const std::string memo = text("Memo2");
    EXPECT_EQ(memo.substr(0, 38), "v0.3 Beta, Build on 22.08.2010 19:20\r\n");
    EXPECT_EQ(std::count(memo.begin(), memo.end(), '\n'), 6);
}

TEST_F(Win32Window, TheTabKeyVisitsTheControlsInTheDesignedOrder) {
    open();
    // The keyboard order, without the controls that are disabled now (the saturation slider).
    std::vector<std::string> expected;
    for (const std::string_view name : tabOrder()) {
        if (::IsWindowEnabled(control(name))) {
            expected.emplace_back(name);
        }
    }
    std::vector<std::string> visited;
    HWND at = control(expected.front());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int id = ::GetDlgCtrlID(at);
        std::string name = "?";
        for (const ControlRow& row : creationOrder()) {
            if (controlId(row.name()) == id) {
                name = std::string(row.name());
            }
        }
        visited.push_back(name);
        at = ::GetNextDlgTabItem(window_->window(), at, FALSE);
    }
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(at, control(expected.front())) << "the order comes round to the first again";
}

// The typing rules and the keys are the contract's; the wheel is this view's own.
TEST_F(Win32Window, TheWheelStepsASpinEdit) {
    open();
    const HWND edit = control("startaddressedit");
    ::SendMessageW(edit, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    pump(10ms);
    EXPECT_EQ(text("startaddressedit"), "2");
    ::SendMessageW(edit, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    pump(10ms);
    EXPECT_EQ(text("startaddressedit"), "1");
    EXPECT_EQ(values().startaddressedit.value(), 1);
}

TEST_F(Win32Window, ConnectSendsTheFrameAndTheButtonStaysDisabled) {
    test::LoopbackServer server;
    open();
    ::SetWindowTextW(control("portaddress"), std::to_wstring(server.port()).c_str());
    EXPECT_EQ(values().portaddress.text, std::to_string(server.port()));
    EXPECT_EQ(server.acceptedCount(), 0u) << "nothing connects at start";
    click("Button2");
    ASSERT_TRUE(server.waitForAccepted(1));
    EXPECT_FALSE(::IsWindowEnabled(control("Button2")));
    ASSERT_TRUE(pumpUntil([&] { return server.lines().size() >= 30; }));
    const std::vector<std::string> lines = server.lines();
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(lines[i].rfind("SC " + std::to_string(i + 1) + " ", 0), 0u) << lines[i];
    }
    server.closeClients(test::LoopbackServer::CloseMode::Orderly);
    pump(300ms);
    EXPECT_FALSE(::IsWindowEnabled(control("Button2"))) << "no way to connect again";
    EXPECT_TRUE(boxTexts().empty());
}

TEST_F(Win32Window, AnErrorOpensOneBoxPerTextAndTheWindowStaysUsable) {
    open();
    asUser([&] {
        ::SetWindowTextW(control("portaddress"), L"abc");
        click("Button2");
        ASSERT_TRUE(eventually([] { return !errorBoxes().empty(); }));
        click("Button2");
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(boxTexts(), std::vector<std::string>{"'abc' ist kein gültiger Integerwert."});
        EXPECT_TRUE(::IsWindowEnabled(window_->window())) << "the box leaves the window usable";
        closeBoxes();
        ASSERT_TRUE(eventually([] { return errorBoxes().empty(); }));

        // A distance that leaves the side zones without pixels fails at every tick: one box.
        const int height = ::GetSystemMetrics(SM_CYSCREEN);
        typeReplacing("pixeloffsetedit", std::to_wstring(height / 2));
        ASSERT_TRUE(eventually([] { return !errorBoxes().empty(); }));
        std::this_thread::sleep_for(500ms);  // five sampling ticks and more
        ASSERT_EQ(errorBoxes().size(), 1u);
        const std::string failure = boxText(errorBoxes().front());
        EXPECT_EQ(failure.rfind("Der Erfassungsbereich der ", 0), 0u) << failure;
        EXPECT_NE(failure.find("Höhe 0"), std::string::npos) << failure;
        // Corrected while the box is open: the errors stop.
        typeReplacing("pixeloffsetedit", L"25");
        closeBoxes();
        ASSERT_TRUE(eventually([] { return errorBoxes().empty(); }));
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(errorBoxes().empty());
    });
}

// Whether the first window lies above the second in the z-order.
bool above(HWND upper, HWND lower) {
    for (HWND w = ::GetWindow(lower, GW_HWNDPREV); w != nullptr; w = ::GetWindow(w, GW_HWNDPREV)) {
        if (w == upper) {
            return true;
        }
    }
    return false;
}

// The box blocks nothing, and yet stays in sight: when the user goes back to the setup window
// (it comes to the front, as a click on it brings it), the box stays above it.
TEST_F(Win32Window, AnErrorBoxStaysAboveTheSetupWindowWhenTheUserGoesBackToIt) {
    open();
    asUser([&] {
        ::SetWindowTextW(control("portaddress"), L"abc");
        click("Button2");
        ASSERT_TRUE(eventually([] { return !errorBoxes().empty(); }));
        const HWND box = errorBoxes().front();
        EXPECT_TRUE(above(box, window_->window()));
        ::SetWindowPos(window_->window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ::SetForegroundWindow(window_->window());
        pump(200ms);
        EXPECT_TRUE(above(box, window_->window()));
        EXPECT_TRUE(::IsWindowEnabled(window_->window()));
        closeBoxes();
        ASSERT_TRUE(eventually([] { return errorBoxes().empty(); }));
    });
}

TEST_F(Win32Window, TheManifestBringsTheThemedCommonControls) {
    open(false);
    // BCM_GETIDEALSIZE exists in the common controls of version 6 only.
    SIZE ideal{};
    EXPECT_TRUE(
        ::SendMessageW(control("Button1"), BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
    EXPECT_GT(ideal.cx, 0);
}

TEST_F(Win32Window, ThePicturesAreTheResourcesTheProgramDrewForItself) {
    const struct {
        int id;
        int width;
        int height;
    } pictures[] = {{RIMGLOW_BITMAP_BANNER, 800, 102},
                    {RIMGLOW_BITMAP_SPLASH, 450, 292},
                    {RIMGLOW_BITMAP_MONITOR, 187, 168}};
    for (const auto& p : pictures) {
        const auto bitmap =
            static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(p.id),
                                              IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        ASSERT_NE(bitmap, nullptr) << p.id;
        DIBSECTION section{};
        ASSERT_NE(::GetObjectW(bitmap, sizeof section, &section), 0);
        EXPECT_EQ(section.dsBm.bmWidth, p.width);
        EXPECT_EQ(section.dsBm.bmHeight, p.height);
        EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
        if (p.id == RIMGLOW_BITMAP_MONITOR) {
            // The monitor's screen, where the paint box lies, is see-through: alpha 0 over
            // the 152 x 114 pixels from (12, 14). The rows of the resource run bottom up.
            const auto* bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
            std::size_t opaque = 0;
            for (int y = 14; y < 14 + 114; ++y) {
                const int row = p.height - 1 - y;
                for (int x = 12; x < 12 + 152; ++x) {
                    opaque += bits[row * section.dsBm.bmWidthBytes + 4 * x + 3] != 0;
                }
            }
            EXPECT_EQ(opaque, 0u);
            EXPECT_EQ(bits[(p.height - 1 - 150) * section.dsBm.bmWidthBytes + 4 * 90 + 3], 255)
                << "the foot is solid";
        }
        ::DeleteObject(bitmap);
    }
    const auto icon = static_cast<HICON>(::LoadImageW(
        ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(RIMGLOW_ICON_BULB), IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr) << "the bulb at its designed 32 x 32";
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP colour{};
    ::GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmBitsPixel, 32);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
}

}  // namespace
}  // namespace rimglow::ui::win32

namespace rimglow::test {
INSTANTIATE_TYPED_TEST_SUITE_P(SetupViewContract, SetupViewContract,
                               ui::win32::Win32SetupViewDriver);
}  // namespace rimglow::test
