// The settings store end to end: LoadSettings and SaveSettings on real store files in a
// temporary configuration folder. The key store's contract runs here against the store file.
#include "setup/settings_store.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "common/error.h"
#include "key_store_contract.h"
#include "platform/posix/file_key_store.h"
#include "platform/posix/store_file_format.h"
#include "store_test_support.h"
#include "store_texts.h"

namespace rimglow::test {

namespace fs = std::filesystem;
using namespace texts;

// The settings store's key in a store file below a temporary configuration folder.
class StoreFileDriver {
  public:
    // Gives out the file-backed store through the setup::KeyStore interface only, so code that
    // uses it sees nothing specific to files.
    setup::KeyStore& store() { return store_; }

    // Writes the store file directly, without going through the store: the fixed head followed by
    // each value's line in the given order, so a test starts from exactly the text it chose.
    void storeByHand(const std::vector<NamedValue>& values) const {
        store(kHead + joined(linesOf(values)));
    }
    // The exact text: the values in this order, each in the form the program writes.
    void expectStored(const std::vector<NamedValue>& values) const {
        EXPECT_EQ(stored(), kHead + joined(linesOf(values)));
    }
    // Reads the file as it is on disk now and parses it against kKeyPath. A file that does not
    // parse is recorded as a test failure and returns nullopt, the same result as a missing name;
    // only the recorded failure tells the two apart.
    std::optional<setup::StoredValue> storedValue(std::string_view name) const {
        const auto parsed = platform::parseStoreFile(stored(), kKeyPath);
        if (!std::holds_alternative<platform::StoreDocument>(parsed)) {
            ADD_FAILURE() << "the store file cannot be read:\n" << stored();
            return std::nullopt;
        }
        const setup::StoredValue* value = std::get<platform::StoreDocument>(parsed).find(name);
        // find points into the parsed document, which is local to this call, so the value is
        // copied out before returning.
        return value ? std::optional<setup::StoredValue>(*value) : std::nullopt;
    }

  protected:
    // The key that the file's key line must name; parseStoreFile refuses a file whose key line
    // names any other key.
    static constexpr std::string_view kKeyPath =
        "HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow";

    // All reads and writes in these tests go through this path, and their checks rely on it being
    // the file the store at home_ uses.
    fs::path storeFile() const { return test::storeFileIn(home_.path()); }
    std::string stored() const { return readFileText(storeFile()); }
    void store(std::string_view text) const { writeFileText(storeFile(), text); }

    // home_ is declared before store_, so it is built first and its path exists when store_ is
    // initialized from it; swapping the two would hand store_ a folder that is not yet built.
    TempFolder home_;
    platform::FileKeyStore store_{home_.path()};
};

RIMGLOW_KEY_STORE_CONTRACT(StoreFileDriver);

}  // namespace rimglow::test

namespace rimglow::setup {
namespace {

using namespace rimglow::test::texts;
using test::snapshot;
using SetupModel = rimglow::test::SetupModel;
using test::StoreFileDriver;

namespace fs = std::filesystem;

// The position of a named value in the lists of default lines, used to replace one line of
// kDefaultLines.
std::size_t indexOf(const std::string& name) {
    return test::storedIndexOf(name);
}

// What the store file alone shows: its text, its folder, its places in the file system.
class SettingsStore : public ::testing::Test, protected StoreFileDriver {
  protected:
    // The error text of a load, or "" when it succeeds.
    std::string load(SetupModel& setup) {
        // Only Error is caught and turned into its text; any other exception passes through and
        // fails the test. An empty result therefore means the load succeeded.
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
};

// The key's values behave as the contract in key_store_contract.h says; these are what only
// a store file shows.
TEST_F(SettingsStore, FirstRunWritesTheBareStoreAndNoOtherFile) {
    // With no store file yet, a load creates the file holding only the head, and the folder then
    // holds that one file and no temporary file.
    SetupModel setup;
    EXPECT_EQ(load(setup), "");
    EXPECT_EQ(stored(), kHead);
    EXPECT_EQ(test::folderEntries(storeFile().parent_path()),
              std::vector<std::string>{"Rimglow.reg"});
}

TEST_F(SettingsStore, AddressesAreStoredAsUtf8TextWithQuotesAndBackslashesEscaped) {
    store(kHead + joined(kOtherLines));
    SetupModel loaded;
    ASSERT_EQ(load(loaded), "");
    // The new address holds a non-ASCII letter, quotes and a backslash, so the save must escape
    // some characters and keep others as they are.
    loaded.ipaddress.text = "Büro \"Licht\" \\ 2";
    ASSERT_EQ(save(loaded), "");
    SetupModel again;
    ASSERT_EQ(load(again), "");
    EXPECT_EQ(again.ipaddress.text, "Büro \"Licht\" \\ 2");
    // In the file the quotes become \" and the backslash becomes \\, while the non-ASCII letters
    // stay as raw UTF-8 bytes.
    EXPECT_NE(stored().find("\"IP Address\"=\"Büro \\\"Licht\\\" \\\\ 2\"\n"), std::string::npos);

    // A hand-written file with unescaped UTF-8 letters loads as the same text.
    store(kHead + "\"IP Address\"=\"Büro-Lämpchen\"\n");
    SetupModel typed;
    ASSERT_EQ(load(typed), "");
    EXPECT_EQ(typed.ipaddress.text, "Büro-Lämpchen");
}

TEST_F(SettingsStore, ValuesItDoesNotKnowStayByteForByte) {
    // Comment lines, unknown names, a short dword for R, an escaped name, a continued hex(7)
    // value, blank lines, a known name in another case with blanks around "=" and an unnamed
    // value, each of which the save must leave in place.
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
    // The short form dword:5 still loads as 5.
    EXPECT_EQ(setup.sliderr.position(), 5);
    EXPECT_EQ(setup.timerintervaledit.value(), 40);  // names ignore case
    ASSERT_EQ(save(setup), "");
    std::vector<std::string> lines = kDefaultLines;
    // Known values are rewritten in the program's form and spelling: R as eight hex digits, and
    // the name in other case as "Timer interval".
    lines[indexOf("R")] = "\"R\"=dword:00000005\n";
    lines[indexOf("Timer interval")] = "\"Timer interval\"=dword:00000028\n";
    // lines[0] takes R's place, so this expected text holds only while R is the first stored
    // value. The known values that were not in the file are appended after the last value line,
    // the unnamed one, and before the blank line and the final comment, in default order without
    // Timer interval.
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

// Both the load and the save must raise exactly the same message for the blocked level. The check
// after them proves that the thing in the way was neither removed nor changed.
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
             // The store file's name is taken by a non-empty folder; untouched checks that its
             // single entry is still there.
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
             // A dangling symbolic link at the store file's place.
             fs::create_symlink("nowhere", h / "Orvanta" / "VELDRIX" / "Rimglow.reg");
         },
         [](const fs::path& h) {
             // The link must still be a link, and no file may appear beside it.
             return fs::is_symlink(h / "Orvanta" / "VELDRIX" / "Rimglow.reg") &&
                    test::folderEntries(h / "Orvanta" / "VELDRIX") ==
                        std::vector<std::string>{"Rimglow.reg"};
         }},
    };
    // Each case gets a fresh home and its own store, so no case sees another case's blocker.
    for (const auto& c : cases) {
        test::TempFolder home;
        c.block(home.path());
        platform::FileKeyStore store(home.path());
        // Built from the level name, the full path of what blocks it and the cause, in the order
        // the store reports them.
        const std::string expected = std::string("Erzeugung von Schlüssel ") + c.level +
                                     " misslungen: '" + (home.path() / c.blocked).string() + "' " +
                                     c.cause;
        SetupModel setup;
        try {
            LoadSettings(setup, store);
            // Reached only when LoadSettings returns normally.
            ADD_FAILURE() << "the load did not fail";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
        try {
            // The save runs with the setup left by the failed load.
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
    // A regular file sits where the configuration folder should be made, so no path below it can
    // exist.
    test::writeFileText(home_.path() / "file", "mine");
    platform::FileKeyStore store(home_.path() / "file" / "config");
    SetupModel setup;
    setup.sliderr.setPosition(9);
    // A load from an unreachable folder must not throw; only the save reports the problem.
    EXPECT_NO_THROW(LoadSettings(setup, store));
    EXPECT_EQ(storeFailureOf(setup, store), "Öffnen von Schlüssel Software misslungen: '" +
                                                (home_.path() / "file").string() +
                                                "' ist eine Datei und kein Ordner");
    // The blocking file keeps its content after the failed save.
    EXPECT_EQ(test::readFileText(home_.path() / "file"), "mine");
    // An empty path stands for a missing home folder. The load still passes, and the save reports
    // that there is no personal folder.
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
        // Only the target's permissions change; the other levels keep the rights writeFileText
        // created them with.
        fs::permissions(home.path() / c.target, c.rights);
        // Run without privileges because a privileged process is not stopped by permission bits.
        // The returned text becomes the child's output.
        const test::ChildOutcome outcome = test::runWithoutPrivileges(home.path(), [&] {
            platform::FileKeyStore store(home.path());
            SetupModel setup;
            LoadSettings(setup, store);
            // A load that cannot read must leave the whole setup at its defaults.
            if (snapshot(setup) != snapshot(SetupModel{})) {
                return std::string("the load changed the setup");
            }
            setup.sliderr.setPosition(99);
            return storeFailureOf(setup, store);
        });
        // A child that cannot drop privileges reports a text starting with SKIP, which skips the
        // test instead of failing it.
        if (outcome.output.starts_with("SKIP")) {
            GTEST_SKIP() << outcome.output;
        }
        EXPECT_TRUE(outcome.finished);
        std::string failure = c.failure;
        // Replaces the % placeholder with the full path of the target.
        failure.replace(failure.find('%'), 1, (home.path() / c.target).string());
        EXPECT_EQ(outcome.output, failure);
        // Gives back full rights so the file can be read again; the check then proves the failed
        // save left the text unchanged.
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
        // Replaces every % with the home path.
        const auto withHome = [&home](std::string text) {
            for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%')) {
                text.replace(at, 1, home.path().string());
            }
            return text;
        };
        // The mount namespace, the read-only mount and the environment changes happen in a child,
        // so they do not reach the test process.
        const test::ChildOutcome outcome = test::runInChild([&]() -> std::string {
            // Each helper returns a non-empty text when it cannot do its part; that text becomes
            // the child's output and skips the test.
            if (std::string skip = test::enterPrivateMountNamespace(); !skip.empty()) {
                return skip;
            }
            if (std::string skip = test::mountReadOnly(home.path()); !skip.empty()) {
                return skip;
            }
            ::setenv("HOME", home.path().c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
            // userConfigHome is read only after HOME is set and XDG_CONFIG_HOME removed, so it
            // resolves under the read-only home.
            platform::FileKeyStore store(platform::userConfigHome());
            SetupModel setup;
            std::string loadError;
            try {
                LoadSettings(setup, store);
            } catch (const Error& error) {
                loadError = error.what();
            }
            // With an empty .config, the load itself fails when it tries to create the vendor
            // level. With no .config or with a stored setup, the load raises nothing.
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
    // The small disk, the mount and the filling happen in a child, so the test process keeps its
    // own view of home_.
    const test::ChildOutcome outcome = test::runInChild([&]() -> std::string {
        if (std::string skip = test::enterPrivateMountNamespace(); !skip.empty()) {
            return skip;
        }
        // A 64 KiB file system mounted over home_, small enough to fill.
        if (std::string skip = test::mountSmallDisk(home_.path(), 64 * 1024); !skip.empty()) {
            return skip;
        }
        // The store is written and loaded before the disk is filled, so only the save meets the
        // full disk.
        store(kHead + joined(kOtherLines));
        SetupModel setup;
        LoadSettings(setup, store_);
        test::fillUp(home_.path() / "filler");
        // R is changed, and the expected failure names R as the value the save could not write.
        setup.sliderr.setPosition(7);
        const std::string failure = storeFailureOf(setup, store_);
        // The failed save must leave the earlier text exactly as it was.
        if (stored() != kHead + joined(kOtherLines)) {
            return "the store changed:\n" + stored();
        }
        // The folder must hold only the store file: no temporary file from the failed save may
        // remain.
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
    // The message names the value, the full path of the store file and the cause, in that order.
    EXPECT_EQ(outcome.output, "Fehler beim Setzen der Daten für 'R': '" + storeFile().string() +
                                  "' kann nicht geschrieben werden (kein Platz mehr auf dem "
                                  "Datenträger)");
}

}  // namespace
}  // namespace rimglow::setup
