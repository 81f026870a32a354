#pragma once

#include <string>

#include "common/win32/wide_text.h"

namespace rimglow::test {

// A path of the build machine as Windows names it: a Windows path stays as it is, and under
// Wine a path of the Linux build machine "/x/y" is "Z:\x\y", seen through Wine's drive for its
// root.
inline std::wstring windowsPath(const std::string& path) {
    std::wstring wide = toWide(path).value_or(L"");
    for (auto& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    if (!path.empty() && path.front() == '/') {
        wide = L"Z:" + wide;
    }
    return wide;
}

}  // namespace rimglow::test
