#pragma once

// The scene of the end-to-end tests on every platform: a screen painted with one known colour
// in each zone, the real program started against it, and the "SC" lines that a lighting
// server on loopback receives compared with the values that the colour rules give for the
// picture. What the platforms share: the picture and its corrected values, the frame as
// numbers and as lines, the figures kept for the notes.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace rimglow::test {

struct Rgb {
    int r, g, b;
};

// A colour as 0xRRGGBB.
constexpr std::uint32_t rgbValue(Rgb c) {
    return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) |
           static_cast<std::uint32_t>(c.b);
}

struct Zone {
    int x, y, w, h;
};

// The screen size of the X11 and Wayland scenes.
constexpr int kSceneWidth = 1920;
constexpr int kSceneHeight = 1080;

// Where the zones lie on a 1920 x 1080 screen with the designed setup (scan width 50,
// distance 25, no compensation): centre, left, top, right, bottom.
constexpr std::array<Zone, 5> kZones = {{{885, 490, 150, 100},
                                         {25, 25, 50, 1030},
                                         {75, 25, 1770, 50},
                                         {1845, 25, 50, 1030},
                                         {75, 1005, 1770, 50}}};

// The colour around the zones.
constexpr Rgb kSceneBackground{40, 40, 60};

// Zone colours whose corrected values with the designed setup (automatic saturation up to
// 400 %, luminance position 128, full brightness and gains) are known: each average on the
// left gives the channel values on the right.
struct Corrected {
    Rgb average;
    Rgb sent;
};
constexpr Corrected kRedBrown{{200, 100, 50}, {249, 81, 0}};
constexpr Corrected kRed{{255, 0, 0}, {253, 0, 0}};
constexpr Corrected kNavyDark{{10, 20, 30}, {0, 22, 41}};
constexpr Corrected kLime{{137, 228, 1}, {143, 254, 230}};
constexpr Corrected kGrey{{128, 128, 128}, {128, 128, 128}};
constexpr Corrected kWhite{{255, 255, 255}, {253, 253, 253}};

// The picture, zone by zone (centre, left, top, right, bottom), and the same with a white
// bottom zone, for a change that must reach the lights.
constexpr std::array<Corrected, 5> kPicture = {kRedBrown, kRed, kNavyDark, kLime, kGrey};
constexpr std::array<Corrected, 5> kPictureWhiteFoot = {kRedBrown, kRed, kNavyDark, kLime, kWhite};

// One frame's fifteen channel values, zone by zone, red, green, blue.
using Frame = std::array<int, 15>;

inline Frame expectedFrame(const std::array<Corrected, 5>& zones) {
    Frame frame{};
    for (std::size_t z = 0; z < zones.size(); ++z) {
        frame[3 * z] = zones[z].sent.r;
        frame[3 * z + 1] = zones[z].sent.g;
        frame[3 * z + 2] = zones[z].sent.b;
    }
    return frame;
}

inline std::string frameText(const Frame& frame) {
    std::string text;
    for (int v : frame) {
        text += std::to_string(v) + " ";
    }
    return text;
}

// The frame's commands from the first channel on: "SC <channel> <value>".
inline std::vector<std::string> frameLines(const Frame& frame, int startChannel) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < frame.size(); ++k) {
        lines.push_back("SC " + std::to_string(startChannel + static_cast<int>(k)) + " " +
                        std::to_string(frame[k]));
    }
    return lines;
}

// Parses "SC <channel> <value>" for the expected channel; nothing on any other text (a
// leading zero, a sign, a fourth digit, blanks).
inline std::optional<int> commandValue(const std::string& command, int channel) {
    const std::string head = "SC " + std::to_string(channel) + " ";
    if (command.rfind(head, 0) != 0) {
        return std::nullopt;
    }
    const std::string value = command.substr(head.size());
    if (value.empty() || value.size() > 3 ||
        value.find_first_not_of("0123456789") != std::string::npos ||
        (value.size() > 1 && value[0] == '0')) {
        return std::nullopt;
    }
    return std::stoi(value);
}

// Stored values that bring an error box at the start of the program: one that the load
// cannot read, and a distance from the edge that leaves no zone on the screen, so that the
// first sampling tick fails.
struct StartError {
    const char* what;
    const char* storedValue;  // the store file's line
};
inline constexpr StartError kStartErrors[] = {
    {"load", "\"R\"=\"abc\"\r\n"},
    {"tick", "\"Pixels from frame\"=dword:00000438\r\n"},
};

// How long a connect waits after the button was pressed before a test asks the window to
// close or the session to end: long enough that the program is in it.
constexpr std::chrono::seconds kIntoTheConnect{1};

inline long long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// A figure for the notes: printed, and kept in the test's XML report.
inline void figure(const std::string& what, long long milliseconds) {
    std::printf("[ figure   ] %s: %lld ms\n", what.c_str(), milliseconds);
    ::testing::Test::RecordProperty(what, std::to_string(milliseconds));
}

}  // namespace rimglow::test
