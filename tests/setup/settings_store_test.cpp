// The settings store end to end: LoadSettings and SaveSettings on real store files in a
// temporary configuration folder.
#include "setup/settings_store.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/posix/file_key_store.h"
#include "store_test_support.h"
#include "store_texts.h"

namespace rimglow::setup {
namespace {

using namespace rimglow::test::texts;

// GoogleTest's fixtures reserve the name Setup (to catch a misspelt SetUp).
using SetupModel = rimglow::setup::Setup;

namespace fs = std::filesystem;

const std::vector<std::string> kOtherSnapshot = {
    "10", "20",  "30", "40",       "50",   "60", "70", "80", "90", "500",
    "12", "200", "33", "10.0.0.1", "1234", "1",  "1",  "1",  "1",  "1",
};

// The eighteen stored values as the controls show them, then the two switches.
std::vector<std::string> snapshot(const SetupModel& s) {
    auto flag = [](const CheckBox& box) { return std::string(box.checked ? "1" : "0"); };
    return {
        std::to_string(s.sliderr.position()),
        std::to_string(s.sliderg.position()),
        std::to_string(s.sliderb.position()),
        std::to_string(s.sliderbrightness.position()),
        std::to_string(s.slidersaturation.position()),
        std::to_string(s.sliderluminance.position()),
        s.compensate43edit.text(),
        s.pixeloffsetedit.text(),
        s.ambiareaedit.text(),
        s.MaxSaturation.text(),
        s.fadingspeededit.text(),
        s.timerintervaledit.text(),
        s.startaddressedit.text(),
        s.ipaddress.text,
        s.portaddress.text,
        flag(s.compensate43),
        flag(s.compensate169),
        flag(s.mergedcmd),
        flag(s.AutoSaturationCheck),
        flag(s.fadingcheck),
    };
}

std::string dwordLine(const std::string& name, std::int32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08" PRIx32, static_cast<std::uint32_t>(value));
    return "\"" + name + "\"=dword:" + digits + "\n";
}

std::size_t indexOf(const std::string& name) {
    return static_cast<std::size_t>(std::find(kNames.begin(), kNames.end(), name) - kNames.begin());
}

class SettingsStore : public ::testing::Test {
  protected:
    fs::path storeFile() const { return home_.path() / "Orvanta" / "VELDRIX" / "Rimglow.reg"; }
    std::string stored() const { return test::readFileText(storeFile()); }
    void store(std::string_view text) const { test::writeFileText(storeFile(), text); }

    // The error text of a load, or "" when it succeeds.
    std::string load(SetupModel& setup) {
        try {
            LoadSettings(setup, store_);
        } catch (const Error& error) {
            return error.what();
        }
        return {};
    }

    std::string save(const SetupModel& setup) {
        try {
            SaveSettings(setup, store_);
        } catch (const Error& error) {
            return error.what();
        }
        return {};
    }

    test::TempFolder home_;
    platform::FileKeyStore store_{home_.path()};
};

TEST_F(SettingsStore, FirstRunCreatesTheEmptyKeyAndLoadsNothing) {
    SetupModel setup;
    EXPECT_EQ(load(setup), "");
    EXPECT_EQ(stored(), kHead);
    EXPECT_EQ(snapshot(setup), snapshot(SetupModel{}));
    EXPECT_EQ(test::folderEntries(storeFile().parent_path()),
              std::vector<std::string>{"Rimglow.reg"});
}

TEST_F(SettingsStore, SaveWritesAllEighteenValuesInOrderWithTheirTypes) {
    EXPECT_EQ(save(SetupModel{}), "");
    EXPECT_EQ(stored(), kHead + joined(kDefaultLines));
}

TEST_F(SettingsStore, WhatIsSavedLoadsBack) {
    store(kHead + joined(kOtherLines));
    SetupModel loaded;
    ASSERT_EQ(load(loaded), "");
    EXPECT_EQ(snapshot(loaded), kOtherSnapshot);

    loaded.ipaddress.text = "Büro \"Licht\" \\ 2";
    loaded.portaddress.text = " +8080";
    ASSERT_EQ(save(loaded), "");
    SetupModel again;
    ASSERT_EQ(load(again), "");
    std::vector<std::string> expected = kOtherSnapshot;
    expected[indexOf("IP Address")] = "Büro \"Licht\" \\ 2";
    expected[indexOf("IP Port")] = "8080";
    EXPECT_EQ(snapshot(again), expected);
    EXPECT_NE(stored().find("\"IP Address\"=\"Büro \\\"Licht\\\" \\\\ 2\"\n"), std::string::npos);
}

TEST_F(SettingsStore, OutOfRangeValuesAreClampedOnLoadAndSavedBackClamped) {
    const struct {
        const char* name;
        std::int32_t stored;
        std::int32_t loaded;
    } cases[] = {
        {"Startchannel", 600, 497},
        {"Startchannel", 0, 1},
        {"R", -5, 0},
        {"G", 256, 255},
        {"H", INT32_MAX, 255},
        {"S", 1000, 512},
        {"S", -1, 0},
        {"L", 300, 255},
        {"Blenddamping", 1, 2},
        {"Blenddamping", 25, 24},
        {"Timer interval", 10, 25},
        {"Timer interval", 5001, 5000},
        {"Maximum saturation", 99, 100},
        {"Maximum saturation", 1001, 1000},
        {"Scanwidth", 9, 10},
        {"Scanwidth", INT32_MAX, INT32_MAX},
        {"Pixels from frame", -1, 0},
        {"Pixels for compensation", INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.stored));
        store(kHead + dwordLine(c.name, c.stored));
        SetupModel setup;
        ASSERT_EQ(load(setup), "");
        EXPECT_EQ(snapshot(setup)[indexOf(c.name)], std::to_string(c.loaded));
        ASSERT_EQ(save(setup), "");
        EXPECT_NE(stored().find(dwordLine(c.name, c.loaded)), std::string::npos) << stored();
    }
}

TEST_F(SettingsStore, LoadingRunsAChangeHandlerOnlyWhenTheValueChanges) {
    const struct {
        std::string lines;
        std::map<std::string, std::vector<std::string>> runs;  // control -> value seen by each run
    } cases[] = {
        {"\"L\"=dword:00000080\n", {}},
        {"\"L\"=dword:0000007f\n", {{"sliderluminance", {"127"}}}},
        {"\"S\"=dword:00000180\n", {}},
        {"\"S\"=dword:000003e8\n", {{"slidersaturation", {"512"}}}},
        {"\"R\"=dword:fffffffb\n", {}},  // clamps to the position it has
        {"\"Timer interval\"=dword:00000028\n", {{"timerintervaledit", {"40"}}}},
        {"\"Timer interval\"=dword:00000064\n", {}},
        {"\"Timer interval\"=dword:0000000a\n", {{"timerintervaledit", {"25"}}}},
        {"\"Startchannel\"=dword:00000001\n", {}},
        {"\"Startchannel\"=dword:00000258\n", {{"startaddressedit", {"497"}}}},
        {joined(kOtherLines),
         {{"sliderr", {"10"}},
          {"sliderg", {"20"}},
          {"sliderb", {"30"}},
          {"sliderbrightness", {"40"}},
          {"slidersaturation", {"50"}},
          {"sliderluminance", {"60"}},
          {"compensate43edit", {"70"}},
          {"pixeloffsetedit", {"80"}},
          {"ambiareaedit", {"90"}},
          {"MaxSaturation", {"500"}},
          {"fadingspeededit", {"12"}},
          {"timerintervaledit", {"200"}},
          {"startaddressedit", {"33"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        store(kHead + c.lines);
        SetupModel setup;
        std::map<std::string, std::vector<std::string>> runs;
        const auto watch = [&](auto& control, const char* name, auto read) {
            control.setOnChange(
                [&runs, &control, name, read] { runs[name].push_back(read(control)); });
        };
        const auto position = [](const TrackBar& bar) { return std::to_string(bar.position()); };
        const auto value = [](const SpinEdit& edit) { return std::to_string(edit.value()); };
        watch(setup.sliderr, "sliderr", position);
        watch(setup.sliderg, "sliderg", position);
        watch(setup.sliderb, "sliderb", position);
        watch(setup.sliderbrightness, "sliderbrightness", position);
        watch(setup.slidersaturation, "slidersaturation", position);
        watch(setup.sliderluminance, "sliderluminance", position);
        watch(setup.compensate43edit, "compensate43edit", value);
        watch(setup.pixeloffsetedit, "pixeloffsetedit", value);
        watch(setup.ambiareaedit, "ambiareaedit", value);
        watch(setup.MaxSaturation, "MaxSaturation", value);
        watch(setup.fadingspeededit, "fadingspeededit", value);
        watch(setup.timerintervaledit, "timerintervaledit", value);
        watch(setup.startaddressedit, "startaddressedit", value);
        ASSERT_EQ(load(setup), "");
        EXPECT_EQ(runs, c.runs);
    }
}

TEST_F(SettingsStore, PortIsStoredAsTheNumberItsTextReadsAs) {
    const struct {
        std::string line;
        const char* text;
    } loads[] = {
        {"\"IP Port\"=dword:00011170\n", "70000"},
        {"\"IP Port\"=dword:ffffffff\n", "-1"},
        {"\"IP Port\"=dword:0\n", "0"},
    };
    for (const auto& c : loads) {
        store(kHead + c.line);
        SetupModel setup;
        ASSERT_EQ(load(setup), "");
        EXPECT_EQ(setup.portaddress.text, c.text) << c.line;
    }
    const struct {
        const char* text;
        std::string line;
    } saves[] = {
        {"10160", "\"IP Port\"=dword:000027b0\n"},
        {" +8080", "\"IP Port\"=dword:00001f90\n"},
        {"-2147483648", "\"IP Port\"=dword:80000000\n"},
        {"0070000", "\"IP Port\"=dword:00011170\n"},
    };
    for (const auto& c : saves) {
        SetupModel setup;
        setup.portaddress.text = c.text;
        ASSERT_EQ(save(setup), "");
        EXPECT_NE(stored().find(c.line), std::string::npos) << c.text;
    }
}

TEST_F(SettingsStore, CheckBoxesAreTickedByAnyValueButZeroAndSavedAsOneOrZero) {
    const struct {
        std::int32_t stored;
        bool ticked;
    } cases[] = {{2, true}, {1, true}, {0, false}, {-1, true}, {INT32_MIN, true}};
    const char* names[] = {"Compensate 4:3 Video", "Compensate 16:9 Video", "Send merged messaged"};
    for (const auto& c : cases) {
        std::string lines;
        for (const char* name : names) {
            lines += dwordLine(name, c.stored);
        }
        store(kHead + lines);
        SetupModel setup;
        setup.compensate169.checked = !c.ticked;  // loading also unticks
        ASSERT_EQ(load(setup), "");
        EXPECT_EQ(setup.compensate43.checked, c.ticked) << c.stored;
        EXPECT_EQ(setup.compensate169.checked, c.ticked) << c.stored;
        EXPECT_EQ(setup.mergedcmd.checked, c.ticked) << c.stored;
        ASSERT_EQ(save(setup), "");
        for (const char* name : names) {
            EXPECT_NE(stored().find(dwordLine(name, c.ticked ? 1 : 0)), std::string::npos);
        }
    }
}

TEST_F(SettingsStore, AddressIsTakenLiterallyUpToItsFirstZeroByte) {
    const struct {
        std::string line;
        std::string text;
    } cases[] = {
        {"\"IP Address\"=\"lamp.local\"\n", "lamp.local"},
        {"\"IP Address\"=\"\"\n", ""},
        {"\"IP Address\"=hex(2):25,48,4f,53,54,25,00\n", "%HOST%"},  // no expansion
        {"\"IP Address\"=hex(1):61,62,00,63,64,00\n", "ab"},
        {"\"IP Address\"=hex(1):\n", ""},
        {"\"IP Address\"=hex(2):61,62,63\n", "abc"},  // no terminator
        {"\"IP Address\"=\"Büro-Lämpchen\"\n", "Büro-Lämpchen"},
    };
    for (const auto& c : cases) {
        store(kHead + c.line);
        SetupModel setup;
        ASSERT_EQ(load(setup), "") << c.line;
        EXPECT_EQ(setup.ipaddress.text, c.text) << c.line;
    }
}

TEST_F(SettingsStore, AValueThatCannotBeReadCostsNoOtherValueAtLoadOrSave) {
    const struct {
        const char* name;
        std::string line;
        std::string error;
    } cases[] = {
        {"IP Address", "\"IP Address\"=dword:0a000001\n", "Ungültiger Datentyp für 'IP Address'"},
        {"IP Address", "\"IP Address\"=hex:31,00\n", "Ungültiger Datentyp für 'IP Address'"},
        {"Timer interval", "\"Timer interval\"=hex(4):28,00,00,00,00,00,00,00\n",
         "Fehler beim Holen der Daten für 'Timer interval'"},
        {"Timer interval", "\"Timer interval\"=hex:28,00,00,00,00\n",
         "Fehler beim Holen der Daten für 'Timer interval'"},
        {"Timer interval", "\"Timer interval\"=\"40\"\n",
         "Ungültiger Datentyp für 'Timer interval'"},
        {"Timer interval", "\"Timer interval\"=\"1234\"\n",  // five bytes with the zero
         "Fehler beim Holen der Daten für 'Timer interval'"},
        {"R", "\"R\"=hex:28\n", "Ungültiger Datentyp für 'R'"},
        {"R", "\"R\"=hex:28,00,00,00\n", "Ungültiger Datentyp für 'R'"},
        {"R", "\"R\"=hex(4):28,00\n", "Fehler beim Holen der Daten für 'R'"},
        {"R", "\"R\"=hex(4):\n", "Fehler beim Holen der Daten für 'R'"},
        {"Startchannel", "\"Startchannel\"=hex(5):00,00,00,21\n",
         "Ungültiger Datentyp für 'Startchannel'"},
        {"IP Port", "\"IP Port\"=hex(b):d2,04,00,00,00,00,00,00\n",
         "Fehler beim Holen der Daten für 'IP Port'"},
        {"IP Port", "\"IP Port\"=\"123\"\n", "Ungültiger Datentyp für 'IP Port'"},
        {"Send merged messaged", "\"Send merged messaged\"=hex(7):\n",
         "Ungültiger Datentyp für 'Send merged messaged'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::size_t failing = indexOf(c.name);
        std::vector<std::string> lines = kOtherLines;
        lines[failing] = c.line;
        store(kHead + joined(lines));
        SetupModel setup;
        EXPECT_EQ(load(setup), c.error);
        // The failing value keeps its default; every other stored value is loaded.
        std::vector<std::string> expected = kOtherSnapshot;
        expected[failing] = snapshot(SetupModel{})[failing];
        EXPECT_EQ(snapshot(setup), expected);
        // Closing writes them all back: the seventeen valid values as they were, the failing
        // one repaired with its default.
        ASSERT_EQ(save(setup), "");
        lines[failing] = kDefaultLines[failing];
        EXPECT_EQ(stored(), kHead + joined(lines));
    }
}

TEST_F(SettingsStore, OfSeveralValuesThatCannotBeReadTheFirstIsReported) {
    std::vector<std::string> lines = kOtherLines;
    lines[indexOf("G")] = "\"G\"=\"abc\"\n";
    lines[indexOf("Timer interval")] = "\"Timer interval\"=hex:28,00,00,00,00\n";
    lines[indexOf("IP Address")] = "\"IP Address\"=dword:00000001\n";
    store(kHead + joined(lines));
    SetupModel setup;
    EXPECT_EQ(load(setup), "Ungültiger Datentyp für 'G'");
    std::vector<std::string> expected = kOtherSnapshot;
    for (const char* failing : {"G", "Timer interval", "IP Address"}) {
        expected[indexOf(failing)] = snapshot(SetupModel{})[indexOf(failing)];
    }
    EXPECT_EQ(snapshot(setup), expected);
}

TEST_F(SettingsStore, WrongAddressTypeReportsWithoutAPeriod) {
    store(kHead + "\"IP Address\"=dword:00000001\n\"IP Port\"=dword:00000063\n");
    SetupModel setup;
    const std::string error = load(setup);
    EXPECT_EQ(error, "Ungültiger Datentyp für 'IP Address'");
    EXPECT_EQ(reportText(error), "Ungültiger Datentyp für 'IP Address'");
    EXPECT_EQ(setup.portaddress.text, "99");
}

TEST_F(SettingsStore, APortTextThatIsNoIntegerEndsTheSaveAfterFourteenValues) {
    store(kHead + joined(kOtherLines));
    SetupModel setup;
    setup.sliderr.setPosition(7);
    setup.portaddress.text = "abc";
    const std::string error = save(setup);
    EXPECT_EQ(error, "'abc' ist kein gültiger Integerwert");
    EXPECT_EQ(reportText(error), "'abc' ist kein gültiger Integerwert.");
    std::vector<std::string> expected = kDefaultLines;
    expected[0] = "\"R\"=dword:00000007\n";
    EXPECT_EQ(stored(), kHead + joined(expected, 0, 14) + joined(kOtherLines, 14));
}

TEST_F(SettingsStore, ValuesItDoesNotKnowStayByteForByte) {
    const std::string before = kHead +
                               "; kept by hand\n"
                               "\"Zähler\"=dword:0000002A\n"
                               "\"R\"=dword:5\n"
                               "\"Fenster \\\"links\\\"\"=\"C:\\\\x\"\n"
                               "\"Liste\"=hex(7):41,00,42,\\\n"
                               "    00,00\n"
                               "\n"
                               "\"timer INTERVAL\" = dword:00000028\n"
                               "@=\"standard\"\n"
                               "\n"
                               "; end\n";
    store(before);
    SetupModel setup;
    ASSERT_EQ(load(setup), "");
    EXPECT_EQ(setup.sliderr.position(), 5);
    EXPECT_EQ(setup.timerintervaledit.value(), 40);  // names ignore case
    ASSERT_EQ(save(setup), "");
    std::vector<std::string> lines = kDefaultLines;
    lines[indexOf("R")] = "\"R\"=dword:00000005\n";
    lines[indexOf("Timer interval")] = "\"Timer interval\"=dword:00000028\n";
    const std::string after = kHead +
                              "; kept by hand\n"
                              "\"Zähler\"=dword:0000002A\n" +
                              lines[0] +
                              "\"Fenster \\\"links\\\"\"=\"C:\\\\x\"\n"
                              "\"Liste\"=hex(7):41,00,42,\\\n"
                              "    00,00\n"
                              "\n" +
                              lines[indexOf("Timer interval")] + "@=\"standard\"\n" +
                              joined(lines, 1, indexOf("Timer interval")) +
                              joined(lines, indexOf("Timer interval") + 1) +
                              "\n"
                              "; end\n";
    EXPECT_EQ(stored(), after);
}

TEST_F(SettingsStore, ALevelThatCannotBeCreatedIsAnError) {
    // Each case puts something in the way of one level, and checks that it is left alone.
    // The designed text comes first; what is in the way follows, so that it can be mended.
    const struct {
        const char* level;
        fs::path blocked;
        const char* cause;
        std::function<void(const fs::path& home)> block;
        std::function<bool(const fs::path& home)> untouched;
    } cases[] = {
        {"Orvanta", "Orvanta", "ist eine Datei und kein Ordner",
         [](const fs::path& h) { test::writeFileText(h / "Orvanta", "mine"); },
         [](const fs::path& h) { return test::readFileText(h / "Orvanta") == "mine"; }},
        {"VELDRIX", "Orvanta/VELDRIX", "ist eine Datei und kein Ordner",
         [](const fs::path& h) { test::writeFileText(h / "Orvanta" / "VELDRIX", "mine"); },
         [](const fs::path& h) { return test::readFileText(h / "Orvanta" / "VELDRIX") == "mine"; }},
        {"Rimglow", "Orvanta/VELDRIX/Rimglow.reg", "ist ein Ordner und keine Datei",
         [](const fs::path& h) {
             fs::create_directories(h / "Orvanta" / "VELDRIX" / "Rimglow.reg" / "inside");
         },
         [](const fs::path& h) {
             return test::folderEntries(h / "Orvanta" / "VELDRIX" / "Rimglow.reg") ==
                    std::vector<std::string>{"inside"};
         }},
        {"Rimglow",  // a link to nothing: neither followed nor replaced
         "Orvanta/VELDRIX/Rimglow.reg",
         "ist eine Verknüpfung auf 'nowhere', deren Ziel es nicht gibt",
         [](const fs::path& h) {
             fs::create_directories(h / "Orvanta" / "VELDRIX");
             fs::create_symlink("nowhere", h / "Orvanta" / "VELDRIX" / "Rimglow.reg");
         },
         [](const fs::path& h) {
             return fs::is_symlink(h / "Orvanta" / "VELDRIX" / "Rimglow.reg") &&
                    test::folderEntries(h / "Orvanta" / "VELDRIX") ==
                        std::vector<std::string>{"Rimglow.reg"};
         }},
    };
    for (const auto& c : cases) {
        test::TempFolder home;
        c.block(home.path());
        platform::FileKeyStore store(home.path());
        const std::string expected = std::string("Erzeugung von Schlüssel ") + c.level +
                                     " misslungen: '" + (home.path() / c.blocked).string() + "' " +
                                     c.cause;
        SetupModel setup;
        try {
            LoadSettings(setup, store);
            ADD_FAILURE() << "the load did not fail";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
        try {
            SaveSettings(setup, store);
            ADD_FAILURE() << "the save did not fail";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
        EXPECT_TRUE(c.untouched(home.path())) << c.level;
    }
}

// The text of a save's failure when it is a failure of the store, "" when it succeeds.
std::string storeFailureOf(const SetupModel& setup, KeyStore& store) {
    try {
        SaveSettings(setup, store);
    } catch (const StoreFailure& failure) {
        return failure.what();
    } catch (const Error& error) {
        return std::string("not a failure of the store: ") + error.what();
    }
    return {};
}

TEST_F(SettingsStore, AConfigurationFolderThatCannotBeMadeLoadsNothingAndFailsTheSave) {
    test::writeFileText(home_.path() / "file", "mine");
    platform::FileKeyStore store(home_.path() / "file" / "config");
    SetupModel setup;
    setup.sliderr.setPosition(9);
    EXPECT_NO_THROW(LoadSettings(setup, store));
    EXPECT_EQ(storeFailureOf(setup, store), "Öffnen von Schlüssel Software misslungen: '" +
                                                (home_.path() / "file").string() +
                                                "' ist eine Datei und kein Ordner");
    EXPECT_EQ(test::readFileText(home_.path() / "file"), "mine");
    platform::FileKeyStore nowhere{fs::path()};  // no home folder at all
    EXPECT_NO_THROW(LoadSettings(setup, nowhere));
    EXPECT_EQ(storeFailureOf(setup, nowhere),
              "Öffnen von Schlüssel Software misslungen: es gibt keinen persönlichen Ordner "
              "(HOME ist nicht gesetzt, und das System kennt keinen)");
}

TEST_F(SettingsStore, AKeyWithoutAccessLoadsNothingAndItsSaveNamesPlaceAndCause) {
    const struct {
        const char* what;
        fs::path target;
        fs::perms rights;
        std::string failure;  // after the path of the target
    } cases[] = {
        {"vendor folder closed", "Orvanta", fs::perms::none,
         "Öffnen von Schlüssel Orvanta misslungen: '%' kann nicht geöffnet werden (keine "
         "Berechtigung)"},
        {"product folder read-only", "Orvanta/VELDRIX",
         fs::perms::owner_read | fs::perms::owner_exec,
         "Öffnen von Schlüssel Rimglow misslungen: '%' kann nicht beschrieben werden "
         "(schreibgeschützt)"},
        {"store file unreadable", "Orvanta/VELDRIX/Rimglow.reg", fs::perms::none,
         "Öffnen von Schlüssel Rimglow misslungen: '%' kann nicht beschrieben werden "
         "(schreibgeschützt)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder home;
        const fs::path file = home.path() / "Orvanta" / "VELDRIX" / "Rimglow.reg";
        const std::string text = kHead + joined(kOtherLines);
        test::writeFileText(file, text);
        fs::permissions(home.path() / c.target, c.rights);
        const test::ChildOutcome outcome = test::runWithoutPrivileges(home.path(), [&] {
            platform::FileKeyStore store(home.path());
            SetupModel setup;
            LoadSettings(setup, store);
            if (snapshot(setup) != snapshot(SetupModel{})) {
                return std::string("the load changed the setup");
            }
            setup.sliderr.setPosition(99);
            return storeFailureOf(setup, store);
        });
        if (outcome.output.starts_with("SKIP")) {
            GTEST_SKIP() << outcome.output;
        }
        EXPECT_TRUE(outcome.finished);
        std::string failure = c.failure;
        failure.replace(failure.find('%'), 1, (home.path() / c.target).string());
        EXPECT_EQ(outcome.output, failure);
        fs::permissions(home.path() / c.target, fs::perms::owner_all);
        EXPECT_EQ(test::readFileText(file), text);
    }
}

// A home folder mounted read-only, with XDG_CONFIG_HOME unset: the store lies in
// ~/.config. Whatever exists of it, the save names the place and the cause; nothing is
// written, and a load finds what can be read of it or nothing, as designed.
TEST_F(SettingsStore, AReadOnlyHomeFolderFailsTheSaveWithPlaceAndCause) {
    const struct {
        const char* what;
        std::function<void(const fs::path& home)> prepare;
        std::string loadError;  // "" for a load that does nothing
        std::string saveError;  // % stands for the home folder
    } cases[] = {
        {"no .config yet", [](const fs::path&) {}, "",
         "Öffnen von Schlüssel Software misslungen: '%/.config' kann nicht angelegt werden (das "
         "Dateisystem ist schreibgeschützt)"},
        {"an empty .config", [](const fs::path& h) { fs::create_directory(h / ".config"); },
         "Erzeugung von Schlüssel Orvanta misslungen: '%/.config/Orvanta' kann nicht angelegt "
         "werden (das Dateisystem ist schreibgeschützt)",
         "Erzeugung von Schlüssel Orvanta misslungen: '%/.config/Orvanta' kann nicht angelegt "
         "werden (das Dateisystem ist schreibgeschützt)"},
        {"a stored setup",
         [](const fs::path& h) {
             test::writeFileText(h / ".config/Orvanta/VELDRIX/Rimglow.reg",
                                 kHead + joined(kOtherLines));
         },
         "",
         "Öffnen von Schlüssel Rimglow misslungen: '%/.config/Orvanta/VELDRIX' kann nicht "
         "beschrieben werden (das Dateisystem ist schreibgeschützt)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder home;
        c.prepare(home.path());
        const auto withHome = [&home](std::string text) {
            for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%')) {
                text.replace(at, 1, home.path().string());
            }
            return text;
        };
        const test::ChildOutcome outcome = test::runInChild([&]() -> std::string {
            if (std::string skip = test::enterPrivateMountNamespace(); !skip.empty()) {
                return skip;
            }
            if (std::string skip = test::mountReadOnly(home.path()); !skip.empty()) {
                return skip;
            }
            ::setenv("HOME", home.path().c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
            platform::FileKeyStore store(platform::userConfigHome());
            SetupModel setup;
            std::string loadError;
            try {
                LoadSettings(setup, store);
            } catch (const Error& error) {
                loadError = error.what();
            }
            if (loadError != withHome(c.loadError)) {
                return "load: " + loadError;
            }
            if (snapshot(setup) != snapshot(SetupModel{})) {
                return std::string("the load changed the setup");
            }
            return storeFailureOf(setup, store);
        });
        if (outcome.output.starts_with("SKIP")) {
            GTEST_SKIP() << outcome.output;
        }
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.output, withHome(c.saveError));
    }
}

// A disk that is full: the save names the value, the place and the cause, and the store keeps
// what it held.
TEST_F(SettingsStore, AFullDiskFailsTheSaveWithItsCause) {
    const test::ChildOutcome outcome = test::runInChild([&]() -> std::string {
        if (std::string skip = test::enterPrivateMountNamespace(); !skip.empty()) {
            return skip;
        }
        if (std::string skip = test::mountSmallDisk(home_.path(), 64 * 1024); !skip.empty()) {
            return skip;
        }
        store(kHead + joined(kOtherLines));
        SetupModel setup;
        LoadSettings(setup, store_);
        test::fillUp(home_.path() / "filler");
        setup.sliderr.setPosition(7);
        const std::string failure = storeFailureOf(setup, store_);
        if (stored() != kHead + joined(kOtherLines)) {
            return "the store changed:\n" + stored();
        }
        if (test::folderEntries(storeFile().parent_path()) !=
            std::vector<std::string>{"Rimglow.reg"}) {
            return std::string("a temporary file was left behind");
        }
        return failure;
    });
    if (outcome.output.starts_with("SKIP")) {
        GTEST_SKIP() << outcome.output;
    }
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output, "Fehler beim Setzen der Daten für 'R': '" + storeFile().string() +
                                  "' kann nicht geschrieben werden (kein Platz mehr auf dem "
                                  "Datenträger)");
}

}  // namespace
}  // namespace rimglow::setup
