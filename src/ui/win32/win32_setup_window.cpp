#include "ui/win32/win32_setup_window.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/win32/wide_text.h"
#include "ui/form/window_layout.h"
#include "ui/win32/splash_window.h"
#include "ui/win32/win32_setup_window_controls.h"

namespace rimglow::ui::win32 {

namespace {

// The window's timers. Each of the form's three has the id of its place plus one, and after
// them comes the paint boxes' paced draw; every id is told from here.
UINT_PTR timerId(SetupView::Timer timer) {
    return static_cast<UINT_PTR>(timer) + 1;
}
constexpr UINT_PTR kPacedDrawTimer = kFormTimerCount + 1;
// The form's timer of an id; none for the paced draw or an id of another window.
std::optional<SetupView::Timer> formTimer(UINT_PTR id) {
    if (id < 1 || id > kFormTimerCount) {
        return std::nullopt;
    }
    return static_cast<SetupView::Timer>(id - 1);
}

// A paint box is drawn at most this often. Under a moving picture the zone preview changes at
// every fading tick, a hundred times a second; the eye follows a fade just as well at 25
// pictures a second, and each draw costs the window system a copy to the screen.
constexpr ULONGLONG kRepaintPeriodMs = 40;
// A picture held back is drawn by the first copy that comes after the period, in the tick that
// brought it; the paced draw's timer waits this much longer and only draws the last picture of
// a fade, when no tick brings another. So the draws add no timer messages of their own while
// pictures keep coming.
constexpr ULONGLONG kCatchUpMs = 15;

}  // namespace

int controlId(std::string_view name) {
    const std::vector<ControlRow> order = creationOrder();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i].name() == name) {
            return kFirstControlId + static_cast<int>(i);
        }
    }
    throw std::logic_error("no setup window control " + std::string(name));
}

// ---- Creation ---------------------------------------------------------------------------------

Win32SetupWindow::Win32SetupWindow(Backends backends)
    : form_(std::move(backends), *this), pictures_(std::make_unique<PictureSet>()) {
    createWindow();
    errors_.attach(window_);
    createControls();
    orderControls();
    layOut(windowDpi(window_));
    bindControls();
    form_.create();
}

Win32SetupWindow::~Win32SetupWindow() {
    splash_.reset();
    if (window_ != nullptr && ::IsWindow(window_)) {
        ::DestroyWindow(window_);
    }
}

void Win32SetupWindow::createWindow() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    registerWindowClass(kSetupWindowClass, &Win32SetupWindow::windowProc,
                        reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), pictures_->bigIcon(),
                        pictures_->smallIcon());
    registerControlClasses();
    // A fixed single border: the user cannot resize the window. Placed and sized by layOut()
    // once its DPI is known. It paints its background under its controls too: a group box
    // draws only its frame and caption, and the themed controls take their background from
    // the window.
    window_ =
        ::CreateWindowExW(WS_EX_CONTROLPARENT, kSetupWindowClass, wide(kWindowCaption).c_str(),
                          WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                          CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance, this);
    if (window_ == nullptr) {
        throw std::runtime_error("the setup window cannot be created");
    }
}

void Win32SetupWindow::createControls() {
    int id = kFirstControlId;
    for (const ControlRow& row : creationOrder()) {
        auto control = std::make_unique<Control>(Control::create(row, window_, id, *pictures_));
        ++id;
        byWindow_[control->window] = control.get();
        if (control->upDown != nullptr) {
            byWindow_[control->upDown] = control.get();
        }
        controls_.emplace(control->name, std::move(control));
    }
    for (auto& [name, control] : controls_) {
        control->attach();
    }
}

// Keyboard order and stacking. Windows walks the tab order along the stacking order of the
// sibling controls, so the controls that take the focus are stacked in keyboard order. The
// others go where overlaps need them: labels and paint boxes above everything (a slider's
// foot under its caption, a paint box over its monitor picture, Label21 over the picture's
// foot), pictures and group boxes at the bottom.
void Win32SetupWindow::orderControls() {
    std::vector<HWND> stack;  // from the top down
    for (const ControlRow& row : creationOrder()) {
        const Control& c = named(row.name());
        if (c.kind == Control::Kind::Label || c.kind == Control::Kind::PaintBox) {
            stack.push_back(c.window);
        }
    }
    for (const std::string_view name : tabOrder()) {
        const Control& c = named(name);
        stack.push_back(c.window);
        if (c.upDown != nullptr) {
            stack.push_back(c.upDown);
        }
    }
    for (const Control::Kind kind : {Control::Kind::Picture, Control::Kind::GroupBox}) {
        for (const ControlRow& row : creationOrder()) {
            const Control& c = named(row.name());
            if (c.kind == kind) {
                stack.push_back(c.window);
            }
        }
    }
    HWND above = HWND_TOP;
    for (const HWND w : stack) {
        ::SetWindowPos(w, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        above = w;
    }
}

void Win32SetupWindow::layOut(UINT dpi) {
    dpi_ = dpi;
    // The old font goes once every control has the new one.
    const GdiFont old = std::exchange(font_, makeFont(dpi));
    for (auto& [name, control] : controls_) {
        Control& c = *control;
        int left = c.place.left;
        int top = c.place.top;
        if (!c.place.parent.empty()) {
            // A group box's children are placed from its top-left corner.
            const setup::Placement& parent = named(c.place.parent).place;
            left += parent.left;
            top += parent.top;
        }
        ::SendMessageW(c.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        ::SetWindowPos(c.window, nullptr, scaled(left, dpi), scaled(top, dpi),
                       scaled(c.place.width, dpi), scaled(c.place.height, dpi),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        if (c.upDown != nullptr) {
            // The buttons take the right end of the designed place, the edit the rest.
            ::SendMessageW(c.upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(c.window), 0);
            RECT buttons;
            ::GetWindowRect(c.upDown, &buttons);
            const int buttonsWidth = buttons.right - buttons.left;
            const int x = scaled(left, dpi);
            const int width = scaled(c.place.width, dpi);
            const int height = scaled(c.place.height, dpi);
            ::SetWindowPos(c.window, nullptr, x, scaled(top, dpi), width - buttonsWidth, height,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            ::SetWindowPos(c.upDown, nullptr, x + width - buttonsWidth, scaled(top, dpi),
                           buttonsWidth, height, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (c.kind == Control::Kind::Label && !has(c.place, setup::kFixed)) {
            fitLabel(c.window, font_.get());
        }
    }
    // The client area: 800 x 505 logical pixels. The window is placed in the centre of the
    // primary screen when it has not been shown yet.
    RECT frame{0, 0, scaled(kClientSize.width, dpi), scaled(kClientSize.height, dpi)};
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE));
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = reinterpret_cast<AdjustForDpiFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (adjustForDpi != nullptr) {
        adjustForDpi(&frame, style, FALSE, exStyle, dpi);
    } else {
        ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    }
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0;
    int y = 0;
    if (::IsWindowVisible(window_)) {
        flags |= SWP_NOMOVE;
    } else {
        const POINT origin{0, 0};
        MONITORINFO info{};
        info.cbSize = sizeof info;
        ::GetMonitorInfoW(::MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &info);
        x = info.rcMonitor.left + (info.rcMonitor.right - info.rcMonitor.left - width) / 2;
        y = info.rcMonitor.top + (info.rcMonitor.bottom - info.rcMonitor.top - height) / 2;
    }
    ::SetWindowPos(window_, nullptr, x, y, width, height, flags);
    ::InvalidateRect(window_, nullptr, TRUE);
}

// ---- Binding --------------------------------------------------------------------------------

void Win32SetupWindow::bindControls() {
    for (const auto& [name, control] : controls_) {
        control->subclass();
    }
}

// ---- Messages -------------------------------------------------------------------------------

LRESULT CALLBACK Win32SetupWindow::windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<Win32SetupWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (view == nullptr || view->window_ != window) {
        return ::DefWindowProcW(window, message, w, l);
    }
    return view->handle(message, w, l);
}

LRESULT Win32SetupWindow::handle(UINT message, WPARAM w, LPARAM l) {
    if (connecting_) {
        if (const std::optional<LRESULT> result = whileConnecting(message, w, l)) {
            return *result;
        }
    }
    switch (message) {
        case WM_COMMAND:
            if (l != 0) {
                onCommand(reinterpret_cast<HWND>(l), HIWORD(w));
            }
            return 0;
        case WM_VSCROLL:
            if (l != 0) {
                onTrackBar(reinterpret_cast<HWND>(l));
            }
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(l);
            if (header->code == UDN_DELTAPOS) {
                const auto* change = reinterpret_cast<const NMUPDOWN*>(l);
                onSpinStep(header->hwndFrom, change->iDelta);
                return 1;  // the up-down keeps its own position: the spin edit holds the value
            }
            break;
        }
        case WM_MOUSEWHEEL: {
            // Forwarded by a spin edit: each notch away from the user steps up by one.
            const Control* c = find(reinterpret_cast<HWND>(l));
            if (c != nullptr && c->kind == Control::Kind::SpinEdit) {
                Control& spin = named(c->name);
                spin.wheel += GET_WHEEL_DELTA_WPARAM(w);
                while (spin.wheel >= WHEEL_DELTA) {
                    spin.wheel -= WHEEL_DELTA;
                    onSpinStep(spin.upDown, 1);
                }
                while (spin.wheel <= -WHEEL_DELTA) {
                    spin.wheel += WHEEL_DELTA;
                    onSpinStep(spin.upDown, -1);
                }
                return 0;
            }
            break;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
            const Control* c = find(item->hwndItem);
            if (c != nullptr && c->name == "Label21") {
                // The monitor picture under the label, then the caption over it.
                const Control& picture = named("Image3");
                RECT labelRect;
                RECT pictureRect;
                ::GetWindowRect(c->window, &labelRect);
                ::GetWindowRect(picture.window, &pictureRect);
                ::FillRect(item->hDC, &item->rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
                pictures_->draw(item->hDC, picture.picture, pictureRect.left - labelRect.left,
                                pictureRect.top - labelRect.top, dpi_);
                const std::wstring text = windowText(c->window);
                RECT textRect = item->rcItem;
                ::SetBkMode(item->hDC, TRANSPARENT);
                ::SetTextColor(item->hDC, ::GetSysColor(COLOR_BTNTEXT));
                const Selection selected(item->hDC, font_.get());
                ::DrawTextW(item->hDC, text.c_str(), static_cast<int>(text.size()), &textRect,
                            DT_LEFT | DT_TOP | DT_NOPREFIX | DT_SINGLELINE);
                return TRUE;
            }
            break;
        }
        case WM_TIMER:
            if (const std::optional<Timer> timer = formTimer(w)) {
                tick(*timer);
                return 0;
            }
            if (w == kPacedDrawTimer) {
                drawDuePictures();
                return 0;
            }
            break;
        case ErrorBox::kOpenMessage:
            errors_.openQueued();
            return 0;
        case kCheckBoxMouseUp:
            if (const Control* c = find(reinterpret_cast<HWND>(l)); c != nullptr) {
                form_.checkBoxMouseUp(c->name);
            }
            return 0;
        case WM_CTLCOLORSTATIC:
            // The read-only memo keeps the colour of a text field.
            if (const Control* c = find(reinterpret_cast<HWND>(l));
                c != nullptr && c->kind == Control::Kind::Memo) {
                const auto dc = reinterpret_cast<HDC>(w);
                ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
                ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
                return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
            }
            break;
        case WM_SHOWWINDOW:
            // Sent by ShowWindow before the window appears or goes; not for minimising.
            if (l == 0) {
                if (w != 0) {
                    form_.FormShow();
                } else {
                    form_.FormHide();
                }
            }
            break;
        case WM_CLOSE:
            // A save that fails keeps the window open; the error report says why.
            if (form_.FormClose()) {
                ::DestroyWindow(window_);
            }
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // The user logs off or shuts down: store the setup as closing the window would.
            if (w != 0) {
                form_.FormClose();
            }
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(l);
            layOut(LOWORD(w));
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY:
            form_.FormDestroy();
            splash_.reset();
            if (onDestroyed_) {
                onDestroyed_();
            }
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, w, l);
}

void Win32SetupWindow::onCommand(HWND window, int code) {
    const Control* c = find(window);
    if (c == nullptr) {
        return;
    }
    setup::Setup& values = form_.setupValues();
    switch (c->kind) {
        case Control::Kind::Button:
            if (code == BN_CLICKED) {
                if (c->name == "Button1") {
                    form_.Button1Click();
                } else if (c->name == "Button2") {
                    connectClicked();
                }
            }
            return;
        case Control::Kind::CheckBox:
            if (code == BN_CLICKED) {
                auto& box = values.*std::get<setup::CheckBox setup::Setup::*>(c->value->member);
                box.checked = ::SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
            }
            return;
        case Control::Kind::EditField:
            if (code == EN_CHANGE && settingText_ == 0) {
                auto& field = values.*std::get<setup::EditField setup::Setup::*>(c->value->member);
                field.text = toUtf8(windowText(window));
            }
            return;
        case Control::Kind::SpinEdit:
            if (code == EN_CHANGE || code == EN_KILLFOCUS) {
                spinTextChanged(window);
            }
            return;
        default:
            return;
    }
}

void Win32SetupWindow::onTrackBar(HWND trackBar) {
    const Control* c = find(trackBar);
    if (c == nullptr || c->kind != Control::Kind::TrackBar) {
        return;
    }
    auto& bar = form_.setupValues().*std::get<setup::TrackBar setup::Setup::*>(c->value->member);
    // Runs the change handler when the position really changed.
    bar.setPosition(::SendMessageW(trackBar, TBM_GETPOS, 0, 0));
}

void Win32SetupWindow::onSpinStep(HWND upDown, int delta) {
    const Control* c = find(upDown);
    if (c == nullptr || c->kind != Control::Kind::SpinEdit) {
        return;
    }
    auto& spin = form_.setupValues().*std::get<setup::SpinEdit setup::Setup::*>(c->value->member);
    // The text first: what was typed counts before the step.
    spinTextChanged(c->window);
    spin.step(delta > 0 ? 1 : -1);
    rewriteSpinText(c->window, spin.text());
}

void Win32SetupWindow::spinTextChanged(HWND edit) {
    if (settingText_ > 0) {
        return;
    }
    const Control* c = find(edit);
    auto& spin = form_.setupValues().*std::get<setup::SpinEdit setup::Setup::*>(c->value->member);
    // Reading the text may change the value, whose notification shows the new text.
    const std::string rewritten = spin.setText(toUtf8(windowText(edit)));
    rewriteSpinText(edit, rewritten);
}

void Win32SetupWindow::rewriteSpinText(HWND edit, std::string_view text) {
    const std::wstring wanted = wide(text);
    if (windowText(edit) == wanted) {
        return;
    }
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    ++settingText_;
    ::SetWindowTextW(edit, wanted.c_str());
    --settingText_;
    const auto length = static_cast<DWORD>(wanted.size());
    ::SendMessageW(edit, EM_SETSEL, std::min(start, length), std::min(end, length));
}

// ---- SetupView ------------------------------------------------------------------------------

void Win32SetupWindow::setCaption(std::string_view label, std::string_view caption) {
    const Control& c = named(label);
    if (windowText(c.window) == wide(caption)) {
        return;
    }
    ::SetWindowTextW(c.window, wide(caption).c_str());
    if (c.kind == Control::Kind::Label && !has(c.place, setup::kFixed)) {
        fitLabel(c.window, font_.get());
    }
    ::InvalidateRect(c.window, nullptr, TRUE);
}

void Win32SetupWindow::setEnabled(std::string_view control, bool enabled) {
    const Control& c = named(control);
    ::EnableWindow(c.window, enabled ? TRUE : FALSE);
    if (c.upDown != nullptr) {
        ::EnableWindow(c.upDown, enabled ? TRUE : FALSE);
    }
}

void Win32SetupWindow::showPosition(std::string_view trackBar, int position) {
    // TBM_SETPOS sends no scroll message: no handler runs.
    ::SendMessageW(named(trackBar).window, TBM_SETPOS, TRUE, position);
}

void Win32SetupWindow::showText(std::string_view control, std::string_view text) {
    Control& c = named(control);
    if (c.kind == Control::Kind::SpinEdit) {
        rewriteSpinText(c.window, text);
        return;
    }
    if (windowText(c.window) != wide(text)) {
        ++settingText_;
        ::SetWindowTextW(c.window, wide(text).c_str());
        --settingText_;
    }
}

void Win32SetupWindow::showChecked(std::string_view checkBox, bool checked) {
    ::SendMessageW(named(checkBox).window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32SetupWindow::showPicture(std::string_view paintBox, const Bitmap& picture) {
    Control& c = named(paintBox);
    if (!c.copyPicture(picture)) {
        return;
    }
    if (!::IsWindowVisible(c.window)) {
        ::ShowWindow(c.window, SW_SHOWNA);
    }
    // Copied into the paint box as the designed BitBlt does, paced; kept for repaints.
    const ULONGLONG now = ::GetTickCount64();
    if (now - c.drawnAt >= kRepaintPeriodMs) {
        drawPicture(c);
        if (pacedDrawSet_ && dueDraws_ == 0) {
            ::KillTimer(window_, kPacedDrawTimer);  // nothing left for it to draw
            pacedDrawSet_ = false;
        }
        return;
    }
    if (c.drawDue) {
        return;  // the paced draw shows the newest picture
    }
    c.drawDue = true;
    ++dueDraws_;
    if (!pacedDrawSet_) {
        pacedDrawSet_ =
            ::SetTimer(window_, kPacedDrawTimer,
                       static_cast<UINT>(kRepaintPeriodMs - (now - c.drawnAt) + kCatchUpMs),
                       nullptr) != 0;
        if (!pacedDrawSet_) {
            drawPicture(c);  // no timer to pace with: drawn at once, as designed
        }
    }
}

void Win32SetupWindow::drawDuePictures() {
    ::KillTimer(window_, kPacedDrawTimer);
    pacedDrawSet_ = false;
    for (auto& entry : controls_) {
        if (entry.second->drawDue) {
            drawPicture(*entry.second);
        }
    }
}

void Win32SetupWindow::drawPicture(Control& c) {
    if (c.drawDue) {
        c.drawDue = false;
        --dueDraws_;
    }
    c.drawnAt = ::GetTickCount64();
    // Nothing to draw on while the window is minimised: it is drawn whole when restored.
    if (::IsIconic(window_) || !::IsWindowVisible(window_)) {
        return;
    }
    c.blit();
}

void Win32SetupWindow::tick(Timer timer) {
    switch (timer) {
        case Timer::Timer1:
            form_.Timer1Timer();
            return;
        case Timer::Timer2:
            form_.Timer2Timer();
            return;
        case Timer::Timer3:
            form_.Timer3Timer();
            return;
    }
}

void Win32SetupWindow::setTimerInterval(Timer timer, int intervalMs) {
    const auto index = static_cast<std::size_t>(timer);
    timerIntervals_[index] = intervalMs;
    if (timerEnabled_[index]) {
        // The same id again: the timer restarts its count with the new interval.
        ::SetTimer(window_, timerId(timer), static_cast<UINT>(intervalMs), nullptr);
    }
}

void Win32SetupWindow::setTimerEnabled(Timer timer, bool enabled) {
    const auto index = static_cast<std::size_t>(timer);
    timerEnabled_[index] = enabled;
    if (enabled) {
        ::SetTimer(window_, timerId(timer), static_cast<UINT>(timerIntervals_[index]), nullptr);
    } else {
        ::KillTimer(window_, timerId(timer));
    }
}

bool Win32SetupWindow::windowVisible() const {
    return ::IsWindowVisible(window_) != FALSE;
}

Size Win32SetupWindow::monitorSize() const {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info)) {
        return {};
    }
    // The whole monitor, not its work area, in device pixels (the program is DPI aware).
    return {info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
}

void Win32SetupWindow::reportError(std::string_view text) {
    errors_.report(text);
}

void Win32SetupWindow::showSplash() {
    splash_ = std::make_unique<SplashWindow>(*pictures_);
}

void Win32SetupWindow::closeSplash() {
    splash_.reset();
}

void Win32SetupWindow::processPendingEvents() {
    // Every message waiting now, the error reports excepted: a report opens its box once the
    // start-up is through, not in the middle of it. A timer that falls due again meanwhile is
    // left for the message loop, so that a slow tick cannot keep this going.
    std::array<bool, kFormTimerCount> ticked{};
    MSG message;
    const auto next = [&message] {
        return ::PeekMessageW(&message, nullptr, 0, ErrorBox::kOpenMessage - 1, PM_REMOVE) ||
               ::PeekMessageW(&message, nullptr, ErrorBox::kOpenMessage + 1, 0xFFFF, PM_REMOVE);
    };
    while (next()) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        const std::optional<Timer> timer = message.message == WM_TIMER && message.hwnd == window_
                                               ? formTimer(message.wParam)
                                               : std::nullopt;
        if (timer) {
            bool& seen = ticked[static_cast<std::size_t>(*timer)];
            if (seen) {
                return;
            }
            seen = true;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void Win32SetupWindow::wait(int milliseconds) {
    ::Sleep(static_cast<DWORD>(milliseconds));
}

// ---- While a connect waits --------------------------------------------------------------------

void Win32SetupWindow::connectClicked() {
    // A session end that was asked for and then called off has no say in a new connect.
    sessionEnding_ = false;
    connecting_ = true;
    form_.Button2Click();
    connecting_ = false;
    if (std::exchange(errorBoxWaiting_, false)) {
        ::PostMessageW(window_, ErrorBox::kOpenMessage, 0, 0);
    }
    if (std::exchange(closeRequested_, false)) {
        ::PostMessageW(window_, WM_CLOSE, 0, 0);
    }
}

bool Win32SetupWindow::closePending() {
    // PeekMessage hands every message sent from elsewhere (a WM_CLOSE, the session's
    // WM_QUERYENDSESSION and WM_ENDSESSION) to the window at once. Of the posted ones, only a
    // close request and the frame's own mouse and system keys (its close button, Alt+F4) are
    // taken in, and what they lead to reaches whileConnecting first; the rest waits.
    const auto take = [](MSG& message, UINT first, UINT last) {
        return ::PeekMessageW(&message, nullptr, first, last, PM_REMOVE) != FALSE;
    };
    MSG message;
    for (int handled = 0; handled < 100 && !closeRequested_ && !sessionEnding_; ++handled) {
        if (!take(message, WM_CLOSE, WM_CLOSE) &&
            !take(message, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK) &&
            !take(message, WM_SYSKEYDOWN, WM_SYSCHAR) && !take(message, WM_PAINT, WM_PAINT)) {
            break;
        }
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return closeRequested_ || sessionEnding_;
}

std::optional<LRESULT> Win32SetupWindow::whileConnecting(UINT message, WPARAM w, LPARAM /*l*/) {
    switch (message) {
        case WM_CLOSE:
            closeRequested_ = true;
            return 0;
        case WM_QUERYENDSESSION:
            sessionEnding_ = true;
            return TRUE;
        case WM_ENDSESSION:
            // The process may end as soon as this returns: the setup is stored now (the
            // usual handler), and the connect gives up.
            sessionEnding_ = sessionEnding_ || w != 0;
            return std::nullopt;
        case ErrorBox::kOpenMessage:
            errorBoxWaiting_ = true;
            return 0;
        case WM_TIMER:
            // Left out, as a blocked thread would leave it out: no tick inside a handler.
            return formTimer(w) ? std::optional<LRESULT>(0) : std::nullopt;
        case WM_COMMAND:
        case WM_VSCROLL:
        case WM_MOUSEWHEEL:
        case kCheckBoxMouseUp:
            return 0;  // no control's handler inside the connect's
        default:
            return std::nullopt;
    }
}

// ---- Public ---------------------------------------------------------------------------------

void Win32SetupWindow::show(int showCommand) {
    ::ShowWindow(window_, showCommand);
    ::UpdateWindow(window_);
}

HWND Win32SetupWindow::control(std::string_view name) const {
    const auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second->window;
}

const Control* Win32SetupWindow::find(HWND window) const {
    const auto it = byWindow_.find(window);
    return it == byWindow_.end() ? nullptr : it->second;
}

Control& Win32SetupWindow::named(std::string_view name) {
    const auto it = controls_.find(name);
    if (it == controls_.end()) {
        throw std::logic_error("setup window control missing: " + std::string(name));
    }
    return *it->second;
}

const Control& Win32SetupWindow::named(std::string_view name) const {
    return const_cast<Win32SetupWindow*>(this)->named(name);
}

}  // namespace rimglow::ui::win32
