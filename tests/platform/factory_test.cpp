// Which screen backend a session gets, from its variables and the backends built in, without a
// display: every combination that leads somewhere else, and the text that says what is missing.
#include "platform/factory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/error.h"

namespace rimglow::platform {
namespace {

// Each set flags the screen backends a build holds; flags left out of the designated initialisers
// stay false, so kNone holds none.
constexpr BuiltScreenBackends kX11Only{.x11 = true};
constexpr BuiltScreenBackends kWaylandOnly{.wayland = true};
constexpr BuiltScreenBackends kWaylandAndX11{.wayland = true, .x11 = true};
constexpr BuiltScreenBackends kNone{};
constexpr BuiltScreenBackends kWin32{.win32 = true};

// The variables of a session; nullptr for one that is not set.
SessionEnvironment session(const char* waylandDisplay, const char* sessionType,
                           const char* display) {
    // A nullptr becomes an empty string, so an unset variable and one set to "" look identical to
    // the chooser; kEmptyVariables relies on this.
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    return {.waylandDisplay = text(waylandDisplay),
            .sessionType = text(sessionType),
            .display = text(display)};
}

const SessionEnvironment kX11Session = session(nullptr, "x11", ":0");
const SessionEnvironment kDisplayOnly = session(nullptr, nullptr, ":1");
const SessionEnvironment kWaylandSession = session("wayland-0", "wayland", ":0");
const SessionEnvironment kWaylandWithoutXWayland = session("wayland-0", "wayland", nullptr);
// These two set just one Wayland marker each, and both still expect the Wayland backend when it is
// built.
const SessionEnvironment kWaylandByTypeOnly = session(nullptr, "wayland", ":0");
const SessionEnvironment kWaylandDisplayOnly = session("wayland-1", nullptr, ":0");
// Ends up as the same three empty strings as kEmptyVariables.
const SessionEnvironment kNoSession = session(nullptr, nullptr, nullptr);
const SessionEnvironment kEmptyVariables = session("", "", "");
const SessionEnvironment kTextConsoleWithDisplay = session(nullptr, "tty", ":2");

// Every error text the chooser raises in these cases starts with this prefix; each case appends
// its own reason.
const std::string kNoSessionText = "Keine unterstützte Bildschirmsitzung gefunden: ";

// The backend a case expects, or the error text.
using Outcome = std::variant<ScreenBackend, std::string>;

struct ChoiceCase {
    const char* name;
    SessionEnvironment session;
    BuiltScreenBackends built;
    Outcome expected;
};

// Turns a thrown Error into its what() text, so cases that expect an error and cases that expect a
// backend compare through the same Outcome.
Outcome outcomeOf(const ChoiceCase& c) {
    try {
        return chooseScreenBackend(c.session, c.built);
    } catch (const Error& e) {
        return std::string(e.what());
    }
}

const char* nameOf(ScreenBackend backend) {
    switch (backend) {
        case ScreenBackend::Wayland:
            return "Wayland";
        case ScreenBackend::X11:
            return "X11";
        case ScreenBackend::Win32:
            return "Win32";
    }
    // Reached only for a value outside the three named enumerators, since every named one returns
    // inside the switch.
    return "?";
}

// Turning both outcomes into text lets a failed comparison print, for example, X11 against error
// "..." instead of an opaque variant.
std::string describe(const Outcome& outcome) {
    if (const auto* backend = std::get_if<ScreenBackend>(&outcome)) {
        return nameOf(*backend);
    }
    return "error \"" + std::get<std::string>(outcome) + "\"";
}

class ScreenBackendChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ScreenBackendChoice, FollowsTheSessionAmongTheBuiltBackends) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(describe(outcomeOf(c)), describe(c.expected));
}

// The last argument names each generated test after the case's name field, so those names must be
// unique, valid test identifiers.
INSTANTIATE_TEST_SUITE_P(
    Sessions, ScreenBackendChoice,
    testing::Values(
        ChoiceCase{"X11SessionOnX11", kX11Session, kX11Only, ScreenBackend::X11},
        ChoiceCase{"DisplayAloneOnX11", kDisplayOnly, kX11Only, ScreenBackend::X11},
        ChoiceCase{"TextConsoleWithDisplayOnX11", kTextConsoleWithDisplay, kX11Only,
                   ScreenBackend::X11},
        // Without the Wayland backend a Wayland session is read through XWayland.
        ChoiceCase{"WaylandSessionWithoutWaylandBackendUsesXWayland", kWaylandSession, kX11Only,
                   ScreenBackend::X11},
        ChoiceCase{"WaylandSessionWithBothPicksWayland", kWaylandSession, kWaylandAndX11,
                   ScreenBackend::Wayland},
        ChoiceCase{"SessionTypeAloneMakesAWaylandSession", kWaylandByTypeOnly, kWaylandAndX11,
                   ScreenBackend::Wayland},
        ChoiceCase{"WaylandDisplayAloneMakesAWaylandSession", kWaylandDisplayOnly, kWaylandAndX11,
                   ScreenBackend::Wayland},
        ChoiceCase{"WaylandSessionOnWaylandOnly", kWaylandWithoutXWayland, kWaylandOnly,
                   ScreenBackend::Wayland},
        ChoiceCase{"X11SessionWithBothPicksX11", kX11Session, kWaylandAndX11, ScreenBackend::X11},
        ChoiceCase{"WindowsIgnoresTheVariables", kNoSession, kWin32, ScreenBackend::Win32},
        ChoiceCase{
            "NoDisplayOnX11", kNoSession, kX11Only,
            kNoSessionText + "Rimglow braucht eine X11-Sitzung, aber DISPLAY ist nicht gesetzt"},
        ChoiceCase{
            "EmptyVariablesCountAsUnset", kEmptyVariables, kX11Only,
            kNoSessionText + "Rimglow braucht eine X11-Sitzung, aber DISPLAY ist nicht gesetzt"},
        ChoiceCase{"WaylandSessionWithoutXWaylandOnX11", kWaylandWithoutXWayland, kX11Only,
                   kNoSessionText + "in einer Wayland-Sitzung braucht Rimglow XWayland, aber "
                                    "DISPLAY ist nicht gesetzt"},
        ChoiceCase{"NoSessionWithBoth", kNoSession, kWaylandAndX11,
                   kNoSessionText + "weder WAYLAND_DISPLAY noch DISPLAY ist gesetzt"},
        ChoiceCase{"X11SessionOnWaylandOnly", kX11Session, kWaylandOnly,
                   kNoSessionText + "Rimglow braucht eine Wayland-Sitzung, aber "
                                    "WAYLAND_DISPLAY ist nicht gesetzt"},
        ChoiceCase{"NoScreenBackendBuilt", kX11Session, kNone,
                   kNoSessionText + "Rimglow wurde ohne Bildschirmzugriff gebaut"}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// Sets an environment variable, or clears it for nullptr.
void setVariable(const char* name, const char* value) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name, value != nullptr ? value : "");
#else
    // The third argument 1 overwrites an existing value; nullptr removes the variable instead of
    // setting it empty.
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedVariable {
  public:
    // Remembers the old value before changing it; an unset variable leaves old_ empty, so the
    // destructor removes it again instead of setting it to "".
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setVariable(name, value);
    }
    // Restores on scope exit even when an assertion ends the test early; copying is deleted so no
    // two objects restore the same variable.
    ~ScopedVariable() { setVariable(name_, old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // Holds the caller's pointer, so the name must outlive the object; the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SessionEnvironment, ReadsTheThreeSessionVariables) {
    const ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-7");
    const ScopedVariable type("XDG_SESSION_TYPE", "wayland");
    const ScopedVariable display("DISPLAY", ":7");
    // Reads the process environment while the three scoped variables are in effect, each field
    // expected to hold exactly the value set.
    const SessionEnvironment session = sessionEnvironment();
    EXPECT_EQ(session.waylandDisplay, "wayland-7");
    EXPECT_EQ(session.sessionType, "wayland");
    EXPECT_EQ(session.display, ":7");
}

// The build options reach the factory: what it says it holds is what was configured.
TEST(BuiltScreenBackends, AreTheConfiguredOnes) {
    const BuiltScreenBackends built = builtScreenBackends();
    // The RIMGLOW_EXPECT_* macros come from the build configuration and must be numbers, as they
    // are also tested with #if below.
    EXPECT_EQ(built.x11, RIMGLOW_EXPECT_X11 != 0);
    EXPECT_EQ(built.wayland, RIMGLOW_EXPECT_WAYLAND != 0);
    EXPECT_EQ(built.win32, RIMGLOW_EXPECT_WIN32 != 0);
}

#if RIMGLOW_EXPECT_WIN32
// Windows has one desktop: the session variables of the Unix desktops mean nothing there.
TEST(MakeScreenSource, OnWindowsReadsTheDesktopWhateverTheVariables) {
    // WAYLAND_DISPLAY is set and DISPLAY cleared so the Win32 source has to ignore both; a
    // positive width shows it read a real desktop.
    const ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-0");
    const ScopedVariable display("DISPLAY", nullptr);
    const std::unique_ptr<engine::ScreenSource> screen = makeScreenSource();
    ASSERT_NE(screen, nullptr);
    EXPECT_GT(screen->screenSize().width, 0);
}
#else
// Outside any session the program's start gets the same clear error as the choice alone,
// before any backend tries to reach a display.
TEST(MakeScreenSource, OutsideAnySessionSaysWhatIsMissing) {
    // All three cleared, so the process environment matches kNoSession.
    const ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    const ScopedVariable type("XDG_SESSION_TYPE", nullptr);
    const ScopedVariable display("DISPLAY", nullptr);
    std::string expected;
    // Taking the expected text from chooseScreenBackend with this build's backends keeps the test
    // right whichever backends were configured.
    try {
        chooseScreenBackend(kNoSession, builtScreenBackends());
        FAIL() << "a backend was chosen without any session";
    } catch (const Error& e) {
        expected = e.what();
    }
    try {
        // Must throw an Error whose text is identical to the chooser's; if it returns instead,
        // FAIL records that.
        makeScreenSource();
        FAIL() << "a screen source was made without any session";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
}
#endif

}  // namespace
}  // namespace rimglow::platform
