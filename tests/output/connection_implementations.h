#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "output/connection.h"

// The output::Connection implementations that this platform builds, for the contract suite
// (connection_contract_test.cpp): connection_implementations_posix.cpp or _win32.cpp.
namespace rimglow::test {

struct ConnectionImplementation {
    std::string name;  // names the contract's cases
    std::function<std::unique_ptr<output::Connection>(std::chrono::milliseconds writeTimeout,
                                                      std::chrono::milliseconds connectTimeout)>
        make;
    std::chrono::milliseconds defaultWriteTimeout;
    // The texts a write may raise when it meets the server's reset.
    std::vector<std::string> resetByWrite;
};

std::vector<ConnectionImplementation> connectionImplementations();

inline void PrintTo(const ConnectionImplementation& implementation, std::ostream* out) {
    *out << implementation.name;
}

}  // namespace rimglow::test
