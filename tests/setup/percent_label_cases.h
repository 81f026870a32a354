#pragma once

// The captions of the percentage labels under the six sliders, worked out by hand: for each
// case the slider, its label, the position and the caption. One table for the tests of the
// label texts, of the form and of the views. Each slider's cases start away from its designed
// position and never repeat the position before, so that every case is a move of the slider.
namespace rimglow::test {

struct PercentLabelCase {
    const char* slider;
    const char* label;
    int position;
    const char* text;
};

// clang-format off
inline constexpr PercentLabelCase kPercentLabelCases[] = {
    // (255 - position) / 2.55, never exactly halfway.
    {"sliderr", "lblr", 255, "0%"},
    {"sliderr", "lblr", 254, "0%"},
    {"sliderr", "lblr", 253, "1%"},
    {"sliderr", "lblr", 129, "49%"},
    {"sliderr", "lblr", 128, "50%"},
    {"sliderr", "lblr", 127, "50%"},
    {"sliderr", "lblr", 2, "99%"},
    {"sliderr", "lblr", 1, "100%"},
    {"sliderr", "lblr", 0, "100%"},
    {"sliderg", "lblg", 200, "22%"},
    {"sliderb", "lblb", 254, "0%"},
    {"sliderbrightness", "lblbrightness", 64, "75%"},
    // (255 - position) / 1.28: quotients that fall halfway go to the even neighbour.
    {"sliderluminance", "lblluminance", 0, "199%"},
    {"sliderluminance", "lblluminance", 1, "198%"},
    {"sliderluminance", "lblluminance", 47, "162%"},
    {"sliderluminance", "lblluminance", 111, "112%"},
    {"sliderluminance", "lblluminance", 127, "100%"},
    {"sliderluminance", "lblluminance", 128, "99%"},
    {"sliderluminance", "lblluminance", 175, "62%"},
    {"sliderluminance", "lblluminance", 239, "12%"},
    {"sliderluminance", "lblluminance", 254, "1%"},
    {"sliderluminance", "lblluminance", 255, "0%"},
    // (512 - position) / 1.28
    {"slidersaturation", "lblsaturation", 0, "400%"},
    {"slidersaturation", "lblsaturation", 48, "362%"},
    {"slidersaturation", "lblsaturation", 112, "312%"},
    {"slidersaturation", "lblsaturation", 176, "262%"},
    {"slidersaturation", "lblsaturation", 240, "212%"},
    {"slidersaturation", "lblsaturation", 284, "178%"},
    {"slidersaturation", "lblsaturation", 304, "162%"},
    {"slidersaturation", "lblsaturation", 368, "112%"},
    {"slidersaturation", "lblsaturation", 384, "100%"},
    {"slidersaturation", "lblsaturation", 432, "62%"},
    {"slidersaturation", "lblsaturation", 496, "12%"},
    {"slidersaturation", "lblsaturation", 511, "1%"},
    {"slidersaturation", "lblsaturation", 512, "0%"},
};
// clang-format on

}  // namespace rimglow::test
