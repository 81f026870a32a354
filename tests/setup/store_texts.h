#pragma once

// Store file texts shared by the store tests.
#include <algorithm>
#include <string>
#include <vector>

namespace rimglow::test::texts {

inline const std::string kHead =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\n";

// The stored names in their order, and the lines a fresh setup is saved as.
inline const std::vector<std::string> kNames = {
    "R",
    "G",
    "B",
    "H",
    "S",
    "L",
    "Pixels for compensation",
    "Pixels from frame",
    "Scanwidth",
    "Maximum saturation",
    "Blenddamping",
    "Timer interval",
    "Startchannel",
    "IP Address",
    "IP Port",
    "Compensate 4:3 Video",
    "Compensate 16:9 Video",
    "Send merged messaged",
};

inline const std::vector<std::string> kDefaultLines = {
    "\"R\"=dword:00000000\n",
    "\"G\"=dword:00000000\n",
    "\"B\"=dword:00000000\n",
    "\"H\"=dword:00000000\n",
    "\"S\"=dword:00000180\n",
    "\"L\"=dword:00000080\n",
    "\"Pixels for compensation\"=dword:0000007d\n",
    "\"Pixels from frame\"=dword:00000019\n",
    "\"Scanwidth\"=dword:00000032\n",
    "\"Maximum saturation\"=dword:00000190\n",
    "\"Blenddamping\"=dword:00000008\n",
    "\"Timer interval\"=dword:00000064\n",
    "\"Startchannel\"=dword:00000001\n",
    "\"IP Address\"=\"127.0.0.1\"\n",
    "\"IP Port\"=dword:000027b0\n",
    "\"Compensate 4:3 Video\"=dword:00000000\n",
    "\"Compensate 16:9 Video\"=dword:00000000\n",
    "\"Send merged messaged\"=dword:00000000\n",
};

// A stored setup in which every value differs from its default.
inline const std::vector<std::string> kOtherLines = {
    "\"R\"=dword:0000000a\n",
    "\"G\"=dword:00000014\n",
    "\"B\"=dword:0000001e\n",
    "\"H\"=dword:00000028\n",
    "\"S\"=dword:00000032\n",
    "\"L\"=dword:0000003c\n",
    "\"Pixels for compensation\"=dword:00000046\n",
    "\"Pixels from frame\"=dword:00000050\n",
    "\"Scanwidth\"=dword:0000005a\n",
    "\"Maximum saturation\"=dword:000001f4\n",
    "\"Blenddamping\"=dword:0000000c\n",
    "\"Timer interval\"=dword:000000c8\n",
    "\"Startchannel\"=dword:00000021\n",
    "\"IP Address\"=\"10.0.0.1\"\n",
    "\"IP Port\"=dword:000004d2\n",
    "\"Compensate 4:3 Video\"=dword:00000001\n",
    "\"Compensate 16:9 Video\"=dword:00000001\n",
    "\"Send merged messaged\"=dword:00000001\n",
};

// The lines from..to, joined.
inline std::string joined(const std::vector<std::string>& lines, std::size_t from = 0,
                          std::size_t to = std::string::npos) {
    std::string text;
    for (std::size_t i = from; i < std::min(to, lines.size()); ++i) {
        text += lines[i];
    }
    return text;
}

}  // namespace rimglow::test::texts
