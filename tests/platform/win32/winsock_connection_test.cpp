// What only the Winsock connection does: its error texts. What every connection does is in
// tests/output/connection_contract_test.cpp.
#include "platform/win32/winsock_connection.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>

namespace rimglow::platform::win32 {
namespace {

TEST(WinsockErrors, CodesReadAsTheProgramsOwnTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {WSAECONNREFUSED, "Socket Error # 10061\r\nConnection refused."},
        {WSAETIMEDOUT, "Socket Error # 10060\r\nConnection timed out."},
        {WSAENETUNREACH, "Socket Error # 10051\r\nNetwork is unreachable."},
        {WSAECONNRESET, "Socket Error # 10054\r\nConnection reset by peer."},
        {WSAHOST_NOT_FOUND, "Socket Error # 11001\r\nHost not found."},
        {WSANO_DATA, "Socket Error # 11004\r\nValid name, no data record of requested type."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(winsockError(c.code).what()), c.text) << c.code;
    }
}

TEST(WinsockErrors, CodeWithoutOwnTextKeepsTheSystemsDescription) {
    // WSASYSNOTREADY: the program has no text of its own for it.
    const std::string text = winsockError(WSASYSNOTREADY).what();
    const std::string head = "Socket Error # 10091\r\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    EXPECT_GT(text.size(), head.size()) << "a description follows the number";
}

}  // namespace
}  // namespace rimglow::platform::win32
