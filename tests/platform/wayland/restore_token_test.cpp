// The restore token file: what a later start reads back, and what it refuses to read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/wayland/restore_token.h"

namespace rimglow::platform::wayland {
namespace {

// Each test gets a fresh temporary folder. The token file lies two folders deeper, so the first
// save must create the missing folders. TearDown removes everything.
class RestoreTokenFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "rimglow-token-XXXXXX").string();
        // mkdtemp fills in the X's in place, hence `tmpl.data()`. If it fails, the ASSERT ends
        // SetUp and the test is skipped.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        folder_ = tmpl;
        file_ = folder_ / "Orvanta" / "VELDRIX" / "Rimglow.screencast-token";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // Writes the file's bytes directly, bypassing `saveRestoreToken`, to set up contents a save
    // would never write.
    void writeRaw(const std::string& text) {
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << text;
    }
    std::filesystem::path folder_;
    std::filesystem::path file_;
};

TEST_F(RestoreTokenFile, ATokenSavedIsReadBackAndOnlyTheUserCanReadIt) {
    ASSERT_TRUE(saveRestoreToken(file_, "3f1c2a9e-0b7d-4c55-9a61-2d8e4f7b1c03"));
    EXPECT_EQ(loadRestoreToken(file_), "3f1c2a9e-0b7d-4c55-9a61-2d8e4f7b1c03");
    struct stat info {};
    ASSERT_EQ(stat(file_.c_str(), &info), 0);
    // The mask keeps only the permission bits, which must be owner read and write alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(saveRestoreToken(file_, "second"));
    EXPECT_EQ(loadRestoreToken(file_), "second");
    // Nothing but the file itself is left in its folder.
    int entries = 0;
    // A count of one means that no temporary copy from either save was left beside the file.
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(file_.parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(RestoreTokenFile, ASaveRemovesTheHalfWrittenCopiesOfKilledSaves) {
    // Written as the store file is: what a save killed before its rename leaves behind goes
    // with the next save; a file that only looks alike stays.
    writeRaw("old\n");
    const std::filesystem::path folder = file_.parent_path();
    // The two names differ only after "tmp-", and only the first counts as left behind by a killed
    // save.
    const std::string leftover = ".Rimglow.screencast-token.tmp-0123456789abcdef";
    const std::string mine = ".Rimglow.screencast-token.tmp-mine";
    std::ofstream(folder / leftover) << "half";
    std::ofstream(folder / mine) << "mine";
    ASSERT_TRUE(saveRestoreToken(file_, "third"));
    EXPECT_EQ(loadRestoreToken(file_), "third");
    EXPECT_FALSE(std::filesystem::exists(folder / leftover));
    EXPECT_TRUE(std::filesystem::exists(folder / mine));
}

TEST_F(RestoreTokenFile, AnythingButOneTokenReadsAsNone) {
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    };
    // An empty content means no file is written at all, which the check below relies on. A
    // trailing newline is the only thing stripped. A space, a control byte, a non-ASCII byte or
    // 600 characters each make the whole file read as no token.
    const Case cases[] = {
        {"missing", "", ""},
        {"with newline", "abc-123\n", "abc-123"},
        {"two words", "abc 123\n", ""},
        {"control byte",
         std::string("ab\x01"
                     "c"),
         ""},
        {"non-ASCII", "t\xc3\xb6ken", ""},
        {"too long", std::string(600, 'a'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file_);
        if (!c.content.empty()) {
            writeRaw(c.content);
        }
        EXPECT_EQ(loadRestoreToken(file_), c.expected);
    }
    // Saving is refused for a token that loading would refuse.
    EXPECT_FALSE(saveRestoreToken(file_, "two words"));
}

// An absolute XDG_STATE_HOME is used as given. A relative one is ignored in favour of
// HOME/.local/state. Only EXPECTs run before the restore, so the restore is always reached.
TEST_F(RestoreTokenFile, TheDefaultPlaceIsUnderTheStateHome) {
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string saved = old != nullptr ? old : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    setenv("XDG_STATE_HOME", folder_.c_str(), 1);
    EXPECT_EQ(defaultTokenFile(), folder_ / "Orvanta" / "VELDRIX" / "Rimglow.screencast-token");
    setenv("XDG_STATE_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(defaultTokenFile(),
              std::filesystem::path(
                  "/home/someone/.local/state/Orvanta/VELDRIX/Rimglow.screencast-token"));
    if (oldHome != nullptr) {
        setenv("HOME", savedHome.c_str(), 1);
    }
    // XDG_STATE_HOME is unset again if it was unset before, so later tests see the same
    // environment as before this one.
    if (old != nullptr) {
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}

}  // namespace
}  // namespace rimglow::platform::wayland
