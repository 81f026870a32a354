/*
 * Lists the single Winsock-backed connection for the contract suite, with its default write
 * timeout and the one reset text that a write meeting the server's reset must raise.
 */
#include "connection_implementations.h"

#include "platform/win32/winsock_connection.h"

namespace rimglow::test {

std::vector<ConnectionImplementation> connectionImplementations() {
    using platform::win32::WinsockConnection;
    return {{
        "Winsock",
        [](std::chrono::milliseconds writeTimeout, std::chrono::milliseconds connectTimeout) {
            return std::make_unique<WinsockConnection>(writeTimeout, connectTimeout);
        },
        WinsockConnection::kDefaultWriteTimeout,
        {"Socket Error # 10054\r\nConnection reset by peer."},
    }};
}

}  // namespace rimglow::test
