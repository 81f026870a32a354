#pragma once

// The Wayland desktops as the cases of a parameterized test: each test of a suite derived from
// OnEveryDesktop runs on a private headless sway, GNOME and KDE Plasma (WaylandDesktop).
//
//   class MyTest : public rimglow::test::OnEveryDesktop {};
//   TEST_P(MyTest, Something) { rimglow::test::WaylandDesktop desktop(GetParam()); ... }
//   INSTANTIATE_TEST_SUITE_P(Desktops, MyTest, rimglow::test::kEveryDesktop,
//                            rimglow::test::DesktopCaseName{});
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "support/wayland_desktop.h"

namespace rimglow::test {

inline void PrintTo(Desktop desktop, std::ostream* out) {
    *out << desktopName(desktop);
}

inline const auto kEveryDesktop = testing::Values(Desktop::Sway, Desktop::Gnome, Desktop::Kde);

struct DesktopCaseName {
    std::string operator()(const testing::TestParamInfo<Desktop>& info) const {
        return desktopName(info.param);
    }
};

// Whether every desktop must run: in CI (CI=true, or RIMGLOW_REQUIRE_DESKTOPS=1), where the
// desktops are installed, a missing one is a failure, never a quiet skip.
inline bool everyDesktopRequired() {
    const char* ci = std::getenv("CI");
    const char* required = std::getenv("RIMGLOW_REQUIRE_DESKTOPS");
    return (ci != nullptr && std::strcmp(ci, "true") == 0) ||
           (required != nullptr && std::strcmp(required, "1") == 0);
}

// A developer without a desktop's packages still runs the rest: its cases are skipped with
// what is missing.
class OnEveryDesktop : public testing::TestWithParam<Desktop> {
  protected:
    void SetUp() override {
        const std::string missing = missingForDesktop(GetParam());
        if (missing.empty()) {
            return;
        }
        const std::string text = std::string(desktopName(GetParam())) +
                                 " desktop not installed (missing: " + missing +
                                 "); scripts/install-deps.sh test installs it";
        if (everyDesktopRequired()) {
            FAIL() << text;
        }
        GTEST_SKIP() << text;
    }
};

}  // namespace rimglow::test
