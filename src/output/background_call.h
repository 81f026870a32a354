#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "output/connection.h"

namespace rimglow::output {

// How long a connect waits at a time before it asks again whether to go on: short enough that
// a close request or the end of the session is served at once, long enough to cost nothing.
inline constexpr std::chrono::milliseconds kWaitSlice{50};

// Runs work on a thread of its own and waits for its result in slices, asking `abandoned`
// between them. Returns the result, or nothing when the deadline came first; raises
// ConnectAbandoned when `abandoned` says so. A call that blocks without a limit of its own (a
// host look-up) cannot be cancelled, only left: the thread then finishes alone and its result
// goes with it.
template <class Result>
std::optional<Result> callInBackground(std::function<Result()> work,
                                       std::chrono::steady_clock::time_point deadline,
                                       const std::function<bool()>& abandoned) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, work] {
            Result result = work();
            const std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return work();  // no thread to be had: wait as before, without a limit
    }
    for (;;) {
        {
            std::unique_lock lock(shared->mutex);
            const auto now = std::chrono::steady_clock::now();
            if (!shared->result && now < deadline) {
                shared->done.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                                kWaitSlice, deadline - now));
            }
            if (shared->result) {
                return std::move(shared->result);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
        }
        // Without the lock: the check may take its time, and the thread may finish meanwhile.
        if (abandoned()) {
            throw ConnectAbandoned();
        }
    }
}

}  // namespace rimglow::output
