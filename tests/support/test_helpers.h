#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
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

}  // namespace rimglow::test
