// The store file backend: broken and oversized files, failing and interrupted writes, two
// writers, links and access rights, and where the store lies.
#include "platform/posix/file_key_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/posix/unique_fd.h"
#include "platform/posix/store_file_format.h"
#include "setup/settings_store.h"
#include "setup/stored_settings.h"
#include "store_test_support.h"
#include "store_texts.h"

namespace rimglow::platform {
namespace {

namespace fs = std::filesystem;
using namespace rimglow::test::texts;
// GoogleTest's fixtures reserve the name Setup (to catch a misspelt SetUp).
using SetupModel = rimglow::setup::Setup;
using setup::StoredValue;

// The full key path that parseStoreFile checks a store file's section header against when the
// tests read stored text back themselves.
constexpr std::string_view kKeyPath = "HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow";

using test::dwordValue;

// Each test gets a fresh temporary home folder and a FileKeyStore rooted in it, so no test sees
// files that another left behind.
class FileKeyStoreTest : public ::testing::Test {
  protected:
    // The store's folder lies two levels below the home folder. The store makes it on a load or
    // save, or a test makes it with create_directories before placing entries there.
    fs::path folder() const { return home_.path() / "Orvanta" / "VELDRIX"; }
    fs::path storeFile() const { return folder() / "Rimglow.reg"; }
    std::string stored() const { return test::readFileText(storeFile()); }
    void store(std::string_view text) const { test::writeFileText(storeFile(), text); }

    // Opens the store key with save access. The tests that use it write through the returned key,
    // and the caller owns it.
    std::unique_ptr<setup::Key> openKey() {
        return setup::openKeyPath(store_, setup::kStoreKeyPath, setup::KeyAccess::save);
    }

    // The error text of an operation, or "" when it succeeds.
    template <typename Operation>
    static std::string errorOf(Operation operation) {
        // Only exceptions derived from Error are caught. Any other exception leaves the operation
        // and fails the test.
        try {
            operation();
        } catch (const Error& error) {
            return error.what();
        }
        // An empty text stands for success, so the tests compare against "" instead of testing a
        // flag.
        return {};
    }

    // The names of the files that hold a broken store, set aside.
    std::vector<std::string> setAside() const {
        // Only names that start with the set-aside prefix count, so the store file and other
        // entries in the folder are never mistaken for set-aside files.
        std::vector<std::string> names;
        for (const std::string& name : test::folderEntries(folder())) {
            if (name.starts_with("Rimglow.reg.broken-")) {
                names.push_back(name);
            }
        }
        return names;
    }

    // home_ is declared before store_ and is therefore built first. store_'s initialiser reads
    // home_.path(), so swapping the two declarations would hand the store a path that does not
    // exist yet.
    test::TempFolder home_;
    FileKeyStore store_{home_.path()};
};

TEST_F(FileKeyStoreTest, ABrokenFileIsSetAsideAndReportedWithItsLine) {
    const struct {
        std::string text;
        std::size_t line;
    } cases[] = {
        {kHead + kDefaultLines[0] + "R=5\n", 5},
        {"Windows Registry Editor Version 4.00\n", 1},
        {kHead + "\"R\"=dword:\xff\xfe\n", 4},
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 1},
        {kHead + "\"Liste\"=hex(7):41,00,\\\n", 4},
    };
    // Each case uses its own home folder and store, so a file set aside in one case cannot be
    // counted in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        test::TempFolder home;
        FileKeyStore store(home.path());
        const fs::path file = home.path() / "Orvanta" / "VELDRIX" / "Rimglow.reg";
        test::writeFileText(file, c.text);

        SetupModel setup;
        const std::string error = errorOf([&] { setup::LoadSettings(setup, store); });
        const std::vector<std::string> entries = test::folderEntries(file.parent_path());
        // The broken file was renamed, not copied, so the set-aside file is the only entry left in
        // the folder.
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_TRUE(entries[0].starts_with("Rimglow.reg.broken-")) << entries[0];
        const fs::path aside = file.parent_path() / entries[0];
        EXPECT_EQ(test::readFileText(aside), c.text);
        // The message must start with the store's path and the failing line, word for word, so any
        // change to the wording also changes this test.
        EXPECT_TRUE(error.starts_with("Die Einstellungsdatei '" + file.string() +
                                      "' ist in Zeile " + std::to_string(c.line) + " fehlerhaft: "))
            << error;
        // The message also quotes the path of the set-aside file, so the user can find the old
        // text.
        EXPECT_NE(error.find("'" + aside.string() + "'"), std::string::npos) << error;

        // The next save starts a new store and leaves the old text where it went.
        EXPECT_EQ(errorOf([&] { setup::SaveSettings(setup, store); }), "");
        // The failed load left the setup at its defaults, so the new store holds the header and
        // every default line.
        EXPECT_EQ(test::readFileText(file), kHead + joined(kDefaultLines));
        EXPECT_EQ(test::readFileText(aside), c.text);
    }
}

// Three broken loads in the same folder. If two of them got the same set-aside name, a later text
// would replace an earlier one and the list below would lack it.
TEST_F(FileKeyStoreTest, EveryBrokenFileGetsANameOfItsOwn) {
    const std::string texts[] = {"first\n", "second\n", "third\n"};
    for (const auto& text : texts) {
        store(text);
        SetupModel setup;
        EXPECT_NE(errorOf([&] { setup::LoadSettings(setup, store_); }), "");
    }
    std::vector<std::string> kept;
    for (const std::string& name : setAside()) {
        kept.push_back(test::readFileText(folder() / name));
    }
    // The contents are compared as a set, because the test does not tie the set-aside names to the
    // order of the loads.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first\n", "second\n", "third\n"}));
}

// The load succeeds first, then the file is spoiled behind the program's back. The save must
// notice this and set the file aside instead of overwriting it.
TEST_F(FileKeyStoreTest, AFileBrokenWhileTheProgramRunsIsNotOverwritten) {
    SetupModel setup;
    ASSERT_EQ(errorOf([&] { setup::LoadSettings(setup, store_); }), "");
    store("edited by hand, badly\n");
    const std::string error = errorOf([&] { setup::SaveSettings(setup, store_); });
    EXPECT_TRUE(error.starts_with("Die Einstellungsdatei")) << error;
    ASSERT_EQ(setAside().size(), 1u);
    EXPECT_EQ(test::readFileText(folder() / setAside()[0]), "edited by hand, badly\n");
    // The window stays open after the failed save; closing it again stores the setup.
    EXPECT_EQ(errorOf([&] { setup::SaveSettings(setup, store_); }), "");
    EXPECT_EQ(stored(), kHead + joined(kDefaultLines));
}

// 17 << 20 gives 17,825,792 bytes; resize_file pads the file with zero bytes after the header. The
// error speaks of the size, not of a line, and the set-aside file keeps its full size, so it was
// renamed, not cut short.
TEST_F(FileKeyStoreTest, AFileFarTooLargeIsSetAsideUnread) {
    fs::create_directories(folder());
    const std::uintmax_t size = std::uintmax_t{17} << 20;
    {
        std::ofstream out(storeFile());
        out << kHead;
    }
    fs::resize_file(storeFile(), size);
    SetupModel setup;
    const std::string error = errorOf([&] { setup::LoadSettings(setup, store_); });
    EXPECT_TRUE(
        error.starts_with("Die Einstellungsdatei '" + storeFile().string() + "' ist zu groß"))
        << error;
    ASSERT_EQ(setAside().size(), 1u);
    EXPECT_EQ(fs::file_size(folder() / setAside()[0]), size);
}

// The limit is the header plus the first `failing` default lines. A whole-file write holding
// exactly those values fits, and the write with one value more goes over the limit. For failing =
// 0 the limit is kHead.size(), so the first value already fails.
TEST_F(FileKeyStoreTest, AWriteThatFailsLeavesTheFileAsItWasAndNoLitter) {
    // A file size limit makes the write of value `failing` the first that cannot be made, as
    // a full disk would: each write is the whole file, one value longer than the last.
    for (const std::size_t failing :
         {std::size_t{0}, std::size_t{5}, std::size_t{13}, std::size_t{14}, std::size_t{17}}) {
        // kNames[failing] is the value whose write is expected to fail; the trace names it if a
        // case goes wrong.
        SCOPED_TRACE(kNames[failing]);
        test::TempFolder home;
        FileKeyStore store(home.path());
        SetupModel setup;
        setup::LoadSettings(setup, store);  // creates the empty store
        const rlim_t limit = kHead.size() + joined(kDefaultLines, 0, failing).size();
        // The limit and the signal setting apply to the child process only, so the parent's own
        // file work stays unlimited. SIGXFSZ is ignored so that a write past the limit fails with
        // an error instead of killing the child. The comparison below expects the lambda's text in
        // outcome.output.
        const test::ChildOutcome outcome = test::runInChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit fileSize{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
                return std::string("setrlimit failed");
            }
            return errorOf([&] { setup::SaveSettings(setup, store); });
        });
        EXPECT_TRUE(outcome.finished);
        const fs::path file = home.path() / "Orvanta" / "VELDRIX" / "Rimglow.reg";
        EXPECT_EQ(outcome.output, "Fehler beim Setzen der Daten für '" + kNames[failing] + "': '" +
                                      file.string() +
                                      "' kann nicht geschrieben werden (die Datei wäre zu groß)");
        // The file keeps the last whole write that succeeded, and no temporary copy is left in the
        // folder.
        EXPECT_EQ(test::readFileText(file), kHead + joined(kDefaultLines, 0, failing));
        EXPECT_EQ(test::folderEntries(file.parent_path()), std::vector<std::string>{"Rimglow.reg"});
    }
}

// `allowed` maps each stored name to the two lines the two setups are written as. A child saves
// them in turn until it is killed after a random delay of under 40 ms.
TEST_F(FileKeyStoreTest, AKilledSaveLeavesAWholeStore) {
    // Two setups that differ in every stored value (the contract checks that they do); a copy
    // of the program saves them in turn until it is killed at some moment. Whenever that is,
    // the store must read as a whole file in which each value is one of the two, and the value
    // it does not know survives.
    const SetupModel first = test::otherSetup();
    const SetupModel second;
    // The lines each setup is stored as, from a store of its own.
    std::map<std::string, std::vector<std::string>> allowed;
    // Each setup is saved into a scratch store and parsed back, and each setting's line is
    // formatted again. The check below therefore compares formatted lines, not raw text. It relies
    // on a save writing every entry of kStoredSettings.
    for (const SetupModel* s : {&first, &second}) {
        test::TempFolder scratch;
        FileKeyStore scratchStore(scratch.path());
        setup::SaveSettings(*s, scratchStore);
        const auto written = parseStoreFile(
            test::readFileText(scratch.path() / "Orvanta" / "VELDRIX" / "Rimglow.reg"), kKeyPath);
        for (const setup::SetupValueInfo& setting : setup::kStoredSettings) {
            const StoredValue* value = std::get<StoreDocument>(written).find(setting.storedName);
            allowed[std::string(setting.storedName)].push_back(
                formatStoreValueLine(setting.storedName, *value).value());
        }
    }
    // A value under a name that no setting has, spread over two lines by a continuation. Every
    // save must carry it over unchanged.
    const std::string unknown = "\"Fremd\"=hex(7):41,00,\\\n  00,00\n";
    store(kHead + unknown);

    std::minstd_rand random(20240601);  // fixed: the same moments on every run
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        test::ChildProcess writer([&] {
            for (;;) {
                setup::SaveSettings(first, store_);
                setup::SaveSettings(second, store_);
            }
        });
        ASSERT_TRUE(writer.running());
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        writer.kill();

        // Read after the kill: the text must parse as a whole document and still hold the unknown
        // value word for word.
        const std::string text = stored();
        const auto parsed = parseStoreFile(text, kKeyPath);
        ASSERT_TRUE(std::holds_alternative<StoreDocument>(parsed)) << text;
        EXPECT_NE(text.find(unknown), std::string::npos) << text;
        for (const setup::SetupValueInfo& setting : setup::kStoredSettings) {
            const StoredValue* value = std::get<StoreDocument>(parsed).find(setting.storedName);
            // A value missing from the file is accepted. Only a value that is present must match
            // one of the two setups.
            if (value == nullptr) {
                continue;  // not written yet in the first round
            }
            const std::vector<std::string>& lines = allowed[std::string(setting.storedName)];
            const std::string line = formatStoreValueLine(setting.storedName, *value).value_or("");
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
    }
}

// After each set, the file holds the values set through both keys and the hand edit, in the order
// they were added. Each set therefore writes on top of the file as it is now, not the key's older
// view. Queries read what the key last read or wrote: a's set of B came after b wrote G, so a sees
// G; b never read again after opening, so it does not see B.
TEST_F(FileKeyStoreTest, TwoOpenKeysKeepEachOthersValues) {
    const std::unique_ptr<setup::Key> a = openKey();
    const std::unique_ptr<setup::Key> b = openKey();
    ASSERT_TRUE(a && b);
    ASSERT_NO_THROW(a->set("R", dwordValue(1)));
    ASSERT_NO_THROW(b->set("G", dwordValue(2)));
    store(stored() + "\"Von Hand\"=\"ja\"\n");  // an edit while both are open
    ASSERT_NO_THROW(a->set("B", dwordValue(3)));
    EXPECT_EQ(stored(), kHead +
                            "\"R\"=dword:00000001\n"
                            "\"G\"=dword:00000002\n"
                            "\"Von Hand\"=\"ja\"\n"
                            "\"B\"=dword:00000003\n");
    EXPECT_EQ(a->query("G"), dwordValue(2));
    EXPECT_EQ(b->query("B"), std::nullopt);  // what b read when it was opened, and wrote
    EXPECT_EQ(b->query("G"), dwordValue(2));
}

// The file is removed after the key is opened. The set starts again from the file as it now is,
// absent, and writes the header and this one value.
TEST_F(FileKeyStoreTest, AValueLostFromUnderAnOpenKeyIsWrittenAgain) {
    const std::unique_ptr<setup::Key> key = openKey();
    ASSERT_TRUE(key);
    fs::remove(storeFile());
    ASSERT_NO_THROW(key->set("R", dwordValue(7)));
    EXPECT_EQ(stored(), kHead + "\"R\"=dword:00000007\n");
}

// The save writes through the link into its target and leaves the link in place. R keeps its first
// place, and the other defaults follow (joined from index 1). No temporary copy is left in the
// folder.
TEST_F(FileKeyStoreTest, AStoreFileThatIsALinkStaysALink) {
    const fs::path real = home_.path() / "dotfiles" / "rimglow.reg";
    test::writeFileText(real, kHead + "\"R\"=dword:00000005\n");
    fs::create_directories(folder());
    fs::create_symlink(real, storeFile());
    SetupModel setup;
    setup::LoadSettings(setup, store_);
    EXPECT_EQ(setup.sliderr.position(), 5);
    setup::SaveSettings(setup, store_);
    EXPECT_TRUE(fs::is_symlink(storeFile()));
    EXPECT_EQ(test::readFileText(real),
              kHead + "\"R\"=dword:00000005\n" + joined(kDefaultLines, 1));
    EXPECT_EQ(test::folderEntries(folder()), std::vector<std::string>{"Rimglow.reg"});
}

// The error names both the link and its target. The set-aside entry is a link with the same
// target. The home folder gains nothing but the store's top folder, so no copy of the user's file
// was made.
TEST_F(FileKeyStoreTest, ALinkToAFileThatIsNoStoreGoesAsideAsALink) {
    // The user's own file stays where and as it is; only the link is moved, within the store's
    // folder, and later closes write a new store file.
    const fs::path users = home_.path() / ".bashrc";
    const std::string text = "export PATH=$HOME/bin:$PATH\n";
    test::writeFileText(users, text);
    fs::create_directories(folder());
    fs::create_symlink(users, storeFile());

    SetupModel setup;
    const std::string error = errorOf([&] { setup::LoadSettings(setup, store_); });
    ASSERT_EQ(setAside().size(), 1u);
    const fs::path aside = folder() / setAside()[0];
    EXPECT_EQ(error, "Die Einstellungsdatei '" + storeFile().string() +
                         "' (eine Verknüpfung auf '" + users.string() +
                         "') ist in Zeile 1 fehlerhaft: die erste Zeile muss \"Windows Registry "
                         "Editor Version 5.00\" lauten. Die Verknüpfung wurde als '" +
                         aside.string() +
                         "' beiseitegelegt, ihr Ziel bleibt unverändert; beim Schließen wird eine "
                         "neue Einstellungsdatei angelegt");
    EXPECT_TRUE(fs::is_symlink(aside));
    EXPECT_EQ(fs::read_symlink(aside), users);
    EXPECT_EQ(test::readFileText(users), text);
    EXPECT_EQ(test::folderEntries(home_.path()), (std::vector<std::string>{".bashrc", "Orvanta"}));

    // The first close replaces the missing entry with a regular file. The second must write that
    // file again, still as a plain file and not as a link.
    for (int close = 0; close < 2; ++close) {
        EXPECT_EQ(errorOf([&] { setup::SaveSettings(setup, store_); }), "");
        EXPECT_FALSE(fs::is_symlink(storeFile()));
        EXPECT_EQ(stored(), kHead + joined(kDefaultLines));
    }
    EXPECT_EQ(test::readFileText(users), text);
}

// Entries that cannot be read as a store file. A load and a save each fail with the same message
// naming the cause, and the entry is left exactly as it was.
TEST_F(FileKeyStoreTest, AnEntryThatCannotBeAStoreIsNamedWithItsCauseAndLeftAlone) {
    const fs::path elsewhere = home_.path() / "elsewhere";
    const struct {
        const char* what;
        std::function<void(const fs::path& entry)> make;
        std::string cause;
    } cases[] = {
        {"link to nothing",
         [&](const fs::path& e) { fs::create_symlink(elsewhere / "gone.reg", e); },
         "ist eine Verknüpfung auf '" + (elsewhere / "gone.reg").string() +
             "', deren Ziel es nicht gibt"},
        {"link loop",
         [&](const fs::path& e) {
             // The target of the first link does not exist yet. A dangling link is allowed, and
             // the second link closes the loop.
             fs::create_symlink(e, elsewhere / "loop");
             fs::create_symlink(elsewhere / "loop", e);
         },
         "ist eine Verknüpfung, die im Kreis oder über zu viele Stufen verweist"},
        {"named pipe", [](const fs::path& e) { ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0); },
         "ist eine benannte Pipe (FIFO) und keine Datei"},
        {"link to a device", [](const fs::path& e) { fs::create_symlink("/dev/null", e); },
         "ist eine Verknüpfung auf '/dev/null', deren Ziel ein Gerät ist und keine Datei"},
        {"folder", [](const fs::path& e) { fs::create_directory(e); },
         "ist ein Ordner und keine Datei"},
        {"link to a folder", [&](const fs::path& e) { fs::create_symlink(elsewhere, e); },
         "ist eine Verknüpfung auf '" + elsewhere.string() +
             "', deren Ziel ein Ordner ist und keine Datei"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder home;
        FileKeyStore store(home.path());
        const fs::path entry = home.path() / "Orvanta" / "VELDRIX" / "Rimglow.reg";
        fs::create_directories(entry.parent_path());
        // `elsewhere` lies under the fixture's home_, not the case's home. It is therefore removed
        // at the end of each case and made again here.
        fs::create_directories(elsewhere);
        c.make(entry);
        const std::string expected =
            "Erzeugung von Schlüssel Rimglow misslungen: '" + entry.string() + "' " + c.cause;

        SetupModel setup;
        EXPECT_EQ(errorOf([&] { setup::LoadSettings(setup, store); }), expected);
        EXPECT_EQ(errorOf([&] { setup::SaveSettings(setup, store); }), expected);
        EXPECT_EQ(test::folderEntries(entry.parent_path()),
                  std::vector<std::string>{"Rimglow.reg"});
        // symlink_status looks at the entry itself, so even a dangling link counts as still there.
        // The second check shows the device behind a link was not touched either.
        EXPECT_TRUE(fs::exists(fs::symlink_status(entry)));
        EXPECT_TRUE(fs::exists("/dev/null"));

        // Mended, the next close stores the setup.
        fs::remove_all(entry);
        EXPECT_EQ(errorOf([&] { setup::SaveSettings(setup, store); }), "");
        EXPECT_EQ(test::readFileText(entry), kHead + joined(kDefaultLines));
        fs::remove_all(elsewhere);
    }
}

// Read-only for everyone, and read-only for the owner alone. The file holds R=5 and another
// address, yet the setup keeps its defaults: position 0 and 127.0.0.1. The failed save changes
// neither the text, nor the rights, nor the file type, and it leaves nothing behind.
TEST_F(FileKeyStoreTest, AWriteProtectedStoreIsNeitherLoadedNorReplaced) {
    // A key without write access cannot be opened with full access rights, also for root: the
    // load does nothing, silently, and the save says why it cannot be done.
    const std::string text = kHead + "\"R\"=dword:00000005\n\"IP Address\"=\"10.1.1.1\"\n";
    store(text);
    for (const fs::perms rights :
         {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
          fs::perms::owner_read}) {
        fs::permissions(storeFile(), rights);
        const auto before = fs::status(storeFile());
        SetupModel setup;
        EXPECT_EQ(errorOf([&] { setup::LoadSettings(setup, store_); }), "");
        EXPECT_EQ(setup.sliderr.position(), 0);
        EXPECT_EQ(setup.ipaddress.text, "127.0.0.1");
        setup.sliderr.setPosition(99);
        EXPECT_EQ(errorOf([&] { setup::SaveSettings(setup, store_); }),
                  "Öffnen von Schlüssel Rimglow misslungen: '" + storeFile().string() +
                      "' kann nicht beschrieben werden (schreibgeschützt)");
        EXPECT_EQ(stored(), text);
        EXPECT_EQ(fs::status(storeFile()).permissions(), rights);
        EXPECT_EQ(fs::status(storeFile()).type(), before.type());
        EXPECT_EQ(test::folderEntries(folder()), std::vector<std::string>{"Rimglow.reg"});
    }
}

// A leftover is named with a dot, the store file's name, ".tmp-" and sixteen hex digits. Such
// files are removed unless another process holds a lock on them. The look-alike names differ in
// the suffix, the leading dot or the key name, and must stay.
TEST_F(FileKeyStoreTest, ASaveRemovesWhatKilledSavesLeftButNotWhatARunningOneWrites) {
    // What a save killed between writing and renaming leaves behind: a hidden full copy.
    SetupModel setup;
    setup::SaveSettings(setup, store_);
    const std::string copy = stored();
    std::vector<std::string> leftovers;
    for (const char* suffix : {"00000000deadbeef", "0123456789abcdef", "fedcba9876543210"}) {
        leftovers.push_back(std::string(".Rimglow.reg.tmp-") + suffix);
        test::writeFileText(folder() / leftovers.back(), copy);
    }
    // One that a running copy is writing: its writer holds the lock on it.
    const std::string running = ".Rimglow.reg.tmp-1111111111111111";
    test::writeFileText(folder() / running, copy);
    // Opening for reading is enough for flock. The lock lasts as long as `writer` stays open,
    // which covers the save below.
    const UniqueFd writer(::open((folder() / running).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(writer);
    ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
    // Names that only look alike are none of the store's business.
    const std::vector<std::string> others = {".Rimglow.reg.tmp-mine", ".Rimglow.reg.tmp-0123",
                                             "Rimglow.reg.tmp-0123456789abcdef",
                                             ".Spektrum.reg.tmp-0123456789abcdef"};
    for (const std::string& name : others) {
        test::writeFileText(folder() / name, "mine\n");
    }

    setup.sliderr.setPosition(3);
    setup::SaveSettings(setup, store_);
    std::vector<std::string> expected = others;
    expected.push_back(running);
    expected.push_back("Rimglow.reg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::folderEntries(folder()), expected);
    EXPECT_EQ(test::readFileText(folder() / running), copy);
}

// Forty children are killed after random delays of under 5 ms. A killed writer's lock ends with
// the process, so the last save must find every copy left behind and remove it.
TEST_F(FileKeyStoreTest, KilledSavesLeaveNoCopiesForGood) {
    SetupModel setup;
    setup::SaveSettings(setup, store_);
    std::minstd_rand random(40);  // fixed: the same moments on every run
    for (int kill = 0; kill < 40; ++kill) {
        test::ChildProcess writer([&] {
            for (;;) {
                setup::SaveSettings(setup, store_);
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
        writer.kill();
    }
    setup::SaveSettings(setup, store_);
    EXPECT_EQ(test::folderEntries(folder()), std::vector<std::string>{"Rimglow.reg"});
}

// New folders get owner-only access (0700) and a new file gets owner read and write (0600). After
// a change to 0644, the save must give the rewritten file the same rights the old file had.
TEST_F(FileKeyStoreTest, NewFilesArePrivateAndAWriteKeepsTheAccessRightsTheFileHad) {
    SetupModel setup;
    setup::LoadSettings(setup, store_);
    const auto rights = [](const fs::path& p) { return fs::status(p).permissions(); };
    EXPECT_EQ(rights(home_.path() / "Orvanta"), fs::perms::owner_all);
    EXPECT_EQ(rights(folder()), fs::perms::owner_all);
    EXPECT_EQ(rights(storeFile()), fs::perms::owner_read | fs::perms::owner_write);
    const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read | fs::perms::others_read;
    fs::permissions(storeFile(), shared);
    setup::SaveSettings(setup, store_);
    EXPECT_EQ(rights(storeFile()), shared);
}

// A key with the same depth under the same folder gets a file named after its last part, with the
// full key path in its section line.
TEST_F(FileKeyStoreTest, OtherKeysOfTheSameShape) {
    const std::string_view other[] = {"Software", "Orvanta", "VELDRIX", "Spektrum"};
    const std::unique_ptr<setup::Key> key =
        setup::openKeyPath(store_, other, setup::KeyAccess::save);
    ASSERT_TRUE(key);
    ASSERT_NO_THROW(key->set("X", dwordValue(1)));
    EXPECT_EQ(test::readFileText(folder() / "Spektrum.reg"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Spektrum]\n"
              "\"X\"=dword:00000001\n");

    // Keys that are folders hold no values; a store file holds no subkeys.
    const std::string_view product[] = {"Software", "Orvanta", "VELDRIX"};
    // A key that maps to a folder refuses values on writing and reports none on reading. A key
    // stored in a file has no subkeys: hasSubkey is false and openSubkey throws StoreUnavailable.
    const std::unique_ptr<setup::Key> folderKey =
        setup::openKeyPath(store_, product, setup::KeyAccess::save);
    ASSERT_TRUE(folderKey);
    EXPECT_EQ(errorOf([&] { folderKey->set("X", dwordValue(1)); }),
              "'" + folder().string() + "' ist ein Ordner und nimmt keinen Wert 'X' auf");
    EXPECT_EQ(folderKey->query("X"), std::nullopt);
    EXPECT_FALSE(key->hasSubkey("Deeper"));
    EXPECT_THROW(key->openSubkey("Deeper"), setup::StoreUnavailable);

    // Reading finds nothing outside the store's folders; writing there names the cause.
    const std::string_view outside[] = {"System", "Orvanta"};
    // A path outside Software finds nothing with load access and throws with save access. ".." is
    // refused as a name, so no key path can climb out of the store's folders.
    EXPECT_EQ(setup::openKeyPath(store_, outside, setup::KeyAccess::load), nullptr);
    EXPECT_EQ(errorOf([&] { setup::openKeyPath(store_, outside, setup::KeyAccess::save); }),
              "Öffnen von Schlüssel System misslungen: nur der Schlüssel Software liegt in "
              "Dateien");
    const std::string_view climbing[] = {"Software", "..", "x"};
    EXPECT_EQ(errorOf([&] { setup::openKeyPath(store_, climbing, setup::KeyAccess::load); }),
              "Erzeugung von Schlüssel .. misslungen: '..' ist kein Name für einen Ordner oder "
              "eine Datei");
}

// An absolute XDG_CONFIG_HOME is used as it stands. If the variable is unset, empty or relative,
// the result is HOME followed by ".config".
TEST(UserConfigHome, FollowsXdgConfigHomeOrFallsBackToDotConfig) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // The saved values are copied into strings before the loop, because the pointers returned by
    // getenv may change once setenv or unsetenv is called.
    const std::string xdg = savedXdg ? savedXdg : "";
    const std::string home = savedHome ? savedHome : "";
    const struct {
        const char* xdg;  // nullptr: unset
        const char* home;
        fs::path expected;
    } cases[] = {
        {"/srv/config", "/home/ute", "/srv/config"},
        {nullptr, "/home/ute", "/home/ute/.config"},
        {"", "/home/ute", "/home/ute/.config"},
        {"relative/config", "/home/ute", "/home/ute/.config"},  // only absolute paths count
    };
    for (const auto& c : cases) {
        if (c.xdg) {
            ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(userConfigHome(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    // Restores both variables as they were for later tests, unsetting any that were absent before.
    savedXdg ? ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace rimglow::platform
