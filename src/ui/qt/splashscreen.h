#pragma once

#include <QWidget>

namespace rimglow::ui {

// The splash window: a borderless picture in the middle of the screen while the setup window
// is being built and the stored setup is loaded.
class Tsplashscreenform final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 449;
    static constexpr int kClientHeight = 289;

    Tsplashscreenform();

    // Shows the window and paints it at once. No message loop runs yet at this point, so the
    // window is brought onto the screen here: the paint has to reach the screen before the
    // stored setup is read, not at the first turn of the loop.
    void showAndPaint();
};

// The splash window from its creation in FormCreate until the first show releases it. For the
// start-up code only.
extern Tsplashscreenform* splashscreenform;

}  // namespace rimglow::ui
