#pragma once

#include <QIcon>
#include <QImage>
#include <array>

namespace rimglow::ui {

// The program's pictures, drawn by the program itself. Lettering needs a QGuiApplication.

// Sizes of the bulb in the window icon and the desktop icon theme; 32 is the designed one.
inline constexpr std::array<int, 7> kBulbIconSizes = {16, 24, 32, 48, 64, 128, 256};

QImage bannerPicture();   // 800 x 102: dark blue with curved streaks of light, product lettering
QImage splashPicture();   // 450 x 292: flat-screen TV on black with a bluish glow, lettering
QImage monitorPicture();  // 187 x 168, ARGB: light-grey tube monitor, transparent screen area
QImage bulbPicture(int size);  // size x size, ARGB: glowing orange bulb with light-blue rays
QIcon bulbIcon();              // the bulb at 16, 24, 32, 48, 64, 128 and 256 pixels

}  // namespace rimglow::ui
