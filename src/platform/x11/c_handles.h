#pragma once

#include <cstdlib>
#include <memory>

namespace rimglow::platform::x11 {

// XCB hands out replies and errors as malloc'ed blocks that the caller must free.
struct FreeWithStdFree {
    void operator()(void* block) const { std::free(block); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeWithStdFree>;

}  // namespace rimglow::platform::x11
