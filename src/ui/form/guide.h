#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rimglow::ui {

// Where the user's guide lies, for the about text: where the installation puts it, seen from
// the folder that holds the program (installedFromProgram, relative), when it lies there; else
// the guide of the tree the program was built from (inBuild: a build that was not installed);
// else the installed place all the same, which is the best advice left.
std::filesystem::path findGuide(const std::filesystem::path& programFolder,
                                const std::filesystem::path& installedFromProgram,
                                const std::filesystem::path& inBuild);

// The same with this build's places (set by the build system).
std::filesystem::path findGuide(const std::filesystem::path& programFolder);

// The about text: its caption from the window layout, which ends where the guide's path
// goes, and the path.
std::string aboutText(std::string_view caption, const std::filesystem::path& guide);

}  // namespace rimglow::ui
