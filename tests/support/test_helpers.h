#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace rimglow::test
