#pragma once

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace rimglow::ui {

class CaptionLabel;
class MouseUpCheckBox;
class PaintBox;
class SpinEditWidget;

// The controls of the setup window that its code works with, by their designed names. They
// belong to the window (Qt parent ownership); these are plain views.
struct Controls {
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Image3 = nullptr;

    QSlider* sliderr = nullptr;
    QSlider* sliderg = nullptr;
    QSlider* sliderb = nullptr;
    QSlider* sliderbrightness = nullptr;
    QSlider* slidersaturation = nullptr;
    QSlider* sliderluminance = nullptr;
    CaptionLabel* Label5 = nullptr;
    CaptionLabel* lblr = nullptr;
    CaptionLabel* lblg = nullptr;
    CaptionLabel* lblb = nullptr;
    CaptionLabel* lblbrightness = nullptr;
    CaptionLabel* lblsaturation = nullptr;
    CaptionLabel* lblluminance = nullptr;
    QPushButton* Button1 = nullptr;

    MouseUpCheckBox* compensate43 = nullptr;
    MouseUpCheckBox* compensate169 = nullptr;
    SpinEditWidget* compensate43edit = nullptr;
    SpinEditWidget* pixeloffsetedit = nullptr;
    SpinEditWidget* ambiareaedit = nullptr;

    SpinEditWidget* MaxSaturation = nullptr;
    SpinEditWidget* fadingspeededit = nullptr;
    MouseUpCheckBox* AutoSaturationCheck = nullptr;
    MouseUpCheckBox* fadingcheck = nullptr;
    SpinEditWidget* timerintervaledit = nullptr;
    SpinEditWidget* startaddressedit = nullptr;

    QLineEdit* ipaddress = nullptr;
    QLineEdit* portaddress = nullptr;
    MouseUpCheckBox* mergedcmd = nullptr;
    QPushButton* Button2 = nullptr;

    PaintBox* PaintBox1 = nullptr;
    PaintBox* PaintBox2 = nullptr;
    CaptionLabel* Label21 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
};

// Sets the window's font and creates every control of the setup window at its designed
// place, with its caption, enabled state and tab order; returns the ones the window's code
// works with.
Controls buildControls(QWidget& window);

// The about text of Memo2, line by line.
extern const char* const kAboutText;

}  // namespace rimglow::ui
