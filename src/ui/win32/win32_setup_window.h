#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/form/rimglowform.h"
#include "ui/form/setup_view.h"
#include "ui/win32/error_box.h"
#include "ui/win32/gdi_handle.h"

namespace rimglow::ui::win32 {

// Window classes of the program's windows, named after the designed classes, so that other
// programs (and the tests) find them with FindWindow.
inline constexpr wchar_t kSetupWindowClass[] = L"Trimglowform";
inline constexpr wchar_t kSplashWindowClass[] = L"Tsplashscreenform";

// The control id of a setup window control by its designed name ("sliderr", "Button2"), the
// same in every run: the first control made has kFirstControlId, the next one more, in the
// order of creationOrder(). Throws std::logic_error for an unknown name.
inline constexpr int kFirstControlId = 1000;
int controlId(std::string_view name);

// The form's timers (SetupView::Timer), each run by a Windows timer of the setup window.
inline constexpr std::size_t kFormTimerCount = 3;

class Control;
class SplashWindow;
class PictureSet;

// The setup window in Win32 controls: a thin view over the form Trimglowform, which it owns.
// It creates the window and its controls from the window layout and the setup value table
// (positions in logical pixels, scaled to the monitor's DPI), binds the value controls to the
// setup values, forwards the window's messages to the form, and carries out what the form asks
// of a SetupView.
class Win32SetupWindow final : private SetupView {
  public:
    // Creates the window, hidden, with every control in its designed state; starts the
    // sampling and fading timers and runs FormCreate (splash window, bitmaps, stored setup).
    // The backends must all be set. Throws std::runtime_error when Windows refuses a window.
    explicit Win32SetupWindow(Backends backends);
    ~Win32SetupWindow() override;

    Win32SetupWindow(const Win32SetupWindow&) = delete;
    Win32SetupWindow& operator=(const Win32SetupWindow&) = delete;

    // Shows the window; FormShow runs before it is drawn (the first time: the splash hold).
    void show(int showCommand = SW_SHOWNORMAL);

    // Runs when the window has been destroyed (the program ends its message loop there).
    void setOnDestroyed(std::function<void()> action) { onDestroyed_ = std::move(action); }

    HWND window() const { return window_; }
    // A control by its designed name; nullptr for an unknown name.
    HWND control(std::string_view name) const;
    Trimglowform& form() { return form_; }
    setup::Setup& setupValues() { return form_.setupValues(); }
    // The state of the form's timers as the view runs them.
    bool timerEnabled(Timer timer) const { return timerEnabled_[static_cast<std::size_t>(timer)]; }
    int timerInterval(Timer timer) const {
        return timerIntervals_[static_cast<std::size_t>(timer)];
    }

  private:
    // SetupView
    void setCaption(std::string_view label, std::string_view caption) override;
    void setEnabled(std::string_view control, bool enabled) override;
    void showPosition(std::string_view trackBar, int position) override;
    void showText(std::string_view control, std::string_view text) override;
    void showChecked(std::string_view checkBox, bool checked) override;
    void showPicture(std::string_view paintBox, const Bitmap& picture) override;
    void setTimerInterval(Timer timer, int intervalMs) override;
    void setTimerEnabled(Timer timer, bool enabled) override;
    bool windowVisible() const override;
    Size monitorSize() const override;
    void reportError(std::string_view text) override;
    void showSplash() override;
    void closeSplash() override;
    void processPendingEvents() override;
    void wait(int milliseconds) override;
    bool closePending() override;

    // The connect button: the form's handler, and a close request that came while it
    // waited for the server, served once it has returned.
    void connectClicked();
    // While the connect waits: what a message that reaches the window does instead of its
    // handler (nothing for a tick or a control's event; a close request is kept for later),
    // or nothing to let the message go its usual way.
    std::optional<LRESULT> whileConnecting(UINT message, WPARAM w, LPARAM l);

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void onCommand(HWND control, int code);
    void onTrackBar(HWND trackBar);
    void onSpinStep(HWND upDown, int delta);
    // A tick of one of the form's timers.
    void tick(Timer timer);

    void createWindow();
    void createControls();
    void orderControls();
    void bindControls();
    // Places every control for the window's DPI, with the window font of that DPI.
    void layOut(UINT dpi);
    // The text of a spin edit rewritten as its setup value says, keeping the caret.
    void rewriteSpinText(HWND edit, std::string_view text);
    // A spin edit's text was changed (typed, pasted, or the field was left).
    void spinTextChanged(HWND edit);

    // Draws a paint box's kept picture now; those whose paced draw is due.
    void drawPicture(Control& c);
    void drawDuePictures();
    const Control* find(HWND window) const;
    Control& named(std::string_view name);
    const Control& named(std::string_view name) const;

    Trimglowform form_;
    ErrorBox errors_;
    HWND window_ = nullptr;
    UINT dpi_ = 96;
    GdiFont font_;
    std::unique_ptr<PictureSet> pictures_;
    std::unique_ptr<SplashWindow> splash_;
    std::map<std::string, std::unique_ptr<Control>, std::less<>> controls_;
    std::map<HWND, Control*> byWindow_;
    std::array<int, kFormTimerCount> timerIntervals_{};
    std::array<bool, kFormTimerCount> timerEnabled_{};
    bool pacedDrawSet_ = false;  // the paint boxes' paced draw is waiting for its timer
    int dueDraws_ = 0;           // paint boxes whose newest picture waits for that draw
    int settingText_ = 0;        // > 0 while the program writes a control's text
    std::function<void()> onDestroyed_;
    bool connecting_ = false;       // the connect button's handler waits for the server
    bool closeRequested_ = false;   // a close request came meanwhile
    bool sessionEnding_ = false;    // the session ends: the connect gives up
    bool errorBoxWaiting_ = false;  // an error box asked to open meanwhile
};

}  // namespace rimglow::ui::win32
