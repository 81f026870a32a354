#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ui/form/rimglowform.h"
#include "ui/form/setup_view.h"
#include "ui/qt/error_report.h"

class QTimer;

namespace rimglow::ui {

class Tsplashscreenform;

// The setup window in Qt Widgets: a thin view over the form Trimglowform, which it owns. It
// creates the controls from the window layout and the setup value table, binds the value
// controls to their setup values, forwards the window's events to the form, and carries out
// what the form asks of a SetupView.
class QtSetupWindow final : public QWidget, private SetupView {
    Q_OBJECT

  public:
    // Creates the window with every control in its designed state, starts the sampling and
    // fading timers, and runs FormCreate (splash window, bitmaps, stored setup). The backends
    // must all be set.
    explicit QtSetupWindow(Backends backends);
    ~QtSetupWindow() override;

    QtSetupWindow(const QtSetupWindow&) = delete;
    QtSetupWindow& operator=(const QtSetupWindow&) = delete;

    Trimglowform& form() { return form_; }

    // The window's closing at the end of the session: the setup is saved as when the user
    // closes the window, errors go to standard error, and the caller ends the program whatever
    // the save gave. False when the save failed.
    bool endSession();
    setup::Setup& setupValues() { return form_.setupValues(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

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

    void setUpWindow();
    void buildControls();
    void showPictures();
    void makeTimers();
    void bindControls();
    QTimer* timer(Timer which) const { return timers_[static_cast<std::size_t>(which)]; }

    // A control by its designed name, of the expected widget type.
    template <class T = QWidget>
    T* control(std::string_view name) const;

    Trimglowform form_;
    ErrorReport errors_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    std::array<QTimer*, 3> timers_{};
    QPointer<Tsplashscreenform> splash_;
    bool connecting_ = false;      // the connect button's handler waits for the server
    bool closeRequested_ = false;  // a close request came meanwhile
};

template <class T>
T* QtSetupWindow::control(std::string_view name) const {
    const auto it = controls_.find(name);
    T* found = it == controls_.end() ? nullptr : qobject_cast<T*>(it->second);
    if (found == nullptr) {
        throw std::logic_error("setup window control missing: " + std::string(name));
    }
    return found;
}

}  // namespace rimglow::ui
