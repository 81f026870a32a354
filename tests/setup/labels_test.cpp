/*
 * Checks each worked caption in the shared percent-label table against the text rule that its
 * slider's name selects.
 */
#include "setup/labels.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "percent_label_cases.h"

namespace rimglow::setup {
namespace {

// Each slider's caption rule: the gains and the brightness share one.
std::string (*textRule(const std::string& slider))(int) {
    // rules.at throws std::out_of_range for a slider not listed here, so a new slider in the table
    // fails until its rule is added.
    static const std::map<std::string, std::string (*)(int)> rules = {
        {"sliderr", gainPercentText},
        {"sliderg", gainPercentText},
        {"sliderb", gainPercentText},
        {"sliderbrightness", gainPercentText},
        {"slidersaturation", saturationPercentText},
        {"sliderluminance", luminancePercentText},
    };
    return rules.at(slider);
}

TEST(PercentLabels, EachSlidersRuleGivesTheWorkedCaptions) {
    for (const test::PercentLabelCase& c : test::kPercentLabelCases) {
        EXPECT_EQ(textRule(c.slider)(c.position), c.text) << c.slider << " at " << c.position;
    }
}

}  // namespace
}  // namespace rimglow::setup
