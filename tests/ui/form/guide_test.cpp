// Where the about text finds the guide, in real folder trees.
#include "ui/form/guide.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rimglow::ui {
namespace {

namespace fs = std::filesystem;

// Gives each case a folder tree of its own under the system's temporary folder. The tree is
// removed again, with all its files, when the Tree goes out of scope.
class Tree {
  public:
    Tree() {
        // The random number keeps one case's folder apart from the folders of earlier cases and
        // earlier runs.
        root_ =
            fs::temp_directory_path() / ("rimglow-guide-" + std::to_string(std::random_device{}()));
        fs::create_directories(root_);
    }
    ~Tree() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor; the
        // folder is then left behind.
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }
    // Creates any missing parent folders first, because the stream cannot open a file in a folder
    // that does not exist. It then writes a one-line file and returns its full path.
    fs::path add(const fs::path& file) {
        fs::create_directories((root_ / file).parent_path());
        std::ofstream(root_ / file) << "# Rimglow\n";
        return root_ / file;
    }

  private:
    fs::path root_;
};

TEST(Guide, TheAboutTextNamesTheGuideThatIsThere) {
    const fs::path installed = "../share/doc/rimglow/README.md";
    // files, program, inBuild and expected are relative to the tree's root, while fromProgram is
    // relative to the program's folder.
    const struct {
        const char* what;
        std::vector<std::string> files;  // in the tree
        std::string program;             // the program's folder
        fs::path fromProgram;
        std::string inBuild;  // empty: none
        std::string expected;
    } cases[] = {
        {"installed",
         {"usr/share/doc/rimglow/README.md", "src/README.md"},
         "usr/bin",
         installed,
         "src/README.md",
         "usr/share/doc/rimglow/README.md"},
        {"installed under a prefix of its own",
         {"opt/rimglow/share/doc/rimglow/README.md"},
         "opt/rimglow/bin",
         installed,
         "src/README.md",
         "opt/rimglow/share/doc/rimglow/README.md"},
        {"a build in its source tree",
         {"src/README.md"},
         "src/build/src/ui",
         installed,
         "src/README.md",
         "src/README.md"},
        {"nothing there: the installed place",
         {},
         "usr/bin",
         installed,
         "src/README.md",
         "usr/share/doc/rimglow/README.md"},
        {"the page next to the program",
         {"Rimglow/Anleitung.html"},
         "Rimglow",
         "Anleitung.html",
         "",
         "Rimglow/Anleitung.html"},
    };
    // In the first case both guides exist and the installed one wins: usr/bin joined with
    // ../share/doc/rimglow/README.md gives usr/share/doc/rimglow/README.md.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        for (const auto& file : c.files) {
            tree.add(file);
        }
        // The program's folder is made even when no file lies in it, so the search starts from a
        // folder that exists.
        fs::create_directories(tree.root() / c.program);
        // An empty inBuild becomes an empty path rather than the root itself.
        const fs::path inBuild = c.inBuild.empty() ? fs::path() : tree.root() / c.inBuild;
        // The expected path is normalised, so findGuide must return the path without the ".." left
        // by joining the program folder and fromProgram.
        EXPECT_EQ(findGuide(tree.root() / c.program, c.fromProgram, inBuild),
                  (tree.root() / c.expected).lexically_normal());
    }
}

TEST(Guide, ThisBuildFindsItsOwnGuide) {
    // This test program lies in the build folder, which was not installed: the guide is the
    // one the build was made from, and it is there.
    const fs::path guide = findGuide(fs::current_path());
    EXPECT_TRUE(fs::is_regular_file(guide)) << guide;
}

TEST(Guide, TheAboutTextEndsWithThePath) {
    EXPECT_EQ(aboutText("Anleitung: ", "/usr/share/doc/rimglow/README.md"),
              "Anleitung: /usr/share/doc/rimglow/README.md");
    // The u8string path comes out as its UTF-8 bytes, so the ü shows as the two bytes in the
    // expected text.
    EXPECT_EQ(aboutText("Anleitung: ", std::u8string(u8"/home/jürgen/README.md")),
              "Anleitung: /home/j\xc3\xbcrgen/README.md");
}

}  // namespace
}  // namespace rimglow::ui
