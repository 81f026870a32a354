#include "setup/labels.h"

#include <gtest/gtest.h>

#include <string>

namespace rimglow::setup {
namespace {

struct LabelCase {
    int position;
    const char* text;
};

TEST(PercentLabels, Luminance) {
    // (255 - position) / 1.28: exact halves go to the even neighbour.
    const LabelCase cases[] = {
        {0, "199%"},  {1, "198%"},  {47, "162%"}, {111, "112%"}, {127, "100%"},
        {128, "99%"}, {175, "62%"}, {239, "12%"}, {254, "1%"},   {255, "0%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(luminancePercentText(c.position), c.text) << c.position;
    }
}

TEST(PercentLabels, Saturation) {
    // (512 - position) / 1.28
    const LabelCase cases[] = {
        {0, "400%"},   {48, "362%"},  {112, "312%"}, {176, "262%"}, {240, "212%"},
        {284, "178%"}, {304, "162%"}, {368, "112%"}, {384, "100%"}, {432, "62%"},
        {496, "12%"},  {511, "1%"},   {512, "0%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturationPercentText(c.position), c.text) << c.position;
    }
}

TEST(PercentLabels, Gains) {
    // (255 - position) / 2.55, never exactly halfway.
    const LabelCase cases[] = {
        {0, "100%"},  {1, "100%"}, {2, "99%"},  {127, "50%"}, {128, "50%"},
        {129, "49%"}, {253, "1%"}, {254, "0%"}, {255, "0%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gainPercentText(c.position), c.text) << c.position;
    }
}

}  // namespace
}  // namespace rimglow::setup
