/*
 * Checks that endpoint validation accepts exactly the valid port range, and that socket errors
 * built from a Winsock-style code read as "Socket Error # ", the code, a "\r\n" break and a
 * description ending in a period.
 */
#include "output/endpoint.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "output/socket_error.h"

namespace rimglow::output {
namespace {

TEST(RequireValidEndpoint, AcceptsTheWholePortRange) {
    for (const std::int32_t port : {1, 80, 10160, 65535}) {
        EXPECT_NO_THROW(requireValidEndpoint("127.0.0.1", port)) << port;
    }
    // Zero, negatives and anything above 65535 throw Error, including both ends of the 32-bit
    // range.
    for (const std::int32_t port : {0, -1, 65536, INT32_MIN, INT32_MAX}) {
        EXPECT_THROW(requireValidEndpoint("127.0.0.1", port), Error) << port;
    }
}

TEST(SocketError, ReadsCodeLineBreakAndDescription) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {wsa::kConnectionRefused, "Socket Error # 10061\r\nConnection refused."},
        {wsa::kHostNotFound, "Socket Error # 11001\r\nHost not found."},
        {wsa::kTimedOut, "Socket Error # 10060\r\nConnection timed out."},
        {wsa::kNetworkUnreachable, "Socket Error # 10051\r\nNetwork is unreachable."},
        {wsa::kConnectionReset, "Socket Error # 10054\r\nConnection reset by peer."},
        {wsa::kTryAgain, "Socket Error # 11002\r\nNon-authoritative host not found."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(socketError(c.code).what()), c.text);
    }
}

// reportText, given the what() text, must leave the description's closing period in place.
TEST(SocketError, ReportTextKeepsTheDescriptionsPeriod) {
    EXPECT_EQ(reportText(socketError(wsa::kConnectionRefused).what()),
              "Socket Error # 10061\r\nConnection refused.");
}

}  // namespace
}  // namespace rimglow::output
