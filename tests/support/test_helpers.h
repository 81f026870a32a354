#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "common/error.h"
#include "engine/colour.h"

// Small helpers that tests of several layers and platforms share.
namespace rimglow::test {

// A frame with every channel at value.
inline engine::Frame filled(std::uint8_t value) {
    engine::Frame frame;
    frame.fill(value);
    return frame;
}

// The text of the error that action raises, or "(no error)".
inline std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Calls action until it raises an error and returns its text; "" when none came within
// patience.
inline std::string errorTextWithin(std::chrono::milliseconds patience,
                                   const std::function<void()>& action) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            action();
        } catch (const Error& e) {
            return e.what();
        }
    }
    return "";
}

// Polls `done` every `step` until it holds; whether it held within `limit` (one last look
// after the time is up). For what another thread, process or server brings about at its own
// pace.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10),
                       std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(step);
    }
    return done();
}

// A whole file's bytes; "" when it cannot be read.
inline std::string readFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the file, creating the folders above it.
inline void writeFileText(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Where the program keeps its setup below a configuration folder ($XDG_CONFIG_HOME).
inline std::filesystem::path storeFileIn(const std::filesystem::path& configFolder) {
    return configFolder / "Orvanta" / "VELDRIX" / "Rimglow.reg";
}

// The head of the store file as the program writes it, CR LF at the ends of its lines.
inline const std::string kStoreHead =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n";

// A stored DWORD value as the store file holds it: "name"=dword:0000abcd.
inline std::string dwordEntry(const std::string& name, unsigned value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", value);
    return "\"" + name + "\"=dword:" + hex;
}
// The same as a line of the file, with its CR LF.
inline std::string dwordLine(const std::string& name, unsigned value) {
    return dwordEntry(name, value) + "\r\n";
}

}  // namespace rimglow::test
