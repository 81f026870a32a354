#include "connection_implementations.h"

#include "platform/posix/socket_connection.h"

namespace rimglow::test {

std::vector<ConnectionImplementation> connectionImplementations() {
    using platform::SocketConnection;
    return {{
        "Socket",
        [](std::chrono::milliseconds writeTimeout, std::chrono::milliseconds connectTimeout) {
            return std::make_unique<SocketConnection>(writeTimeout, connectTimeout);
        },
        SocketConnection::kDefaultWriteTimeout,
        // Linux reports the reset to the first write that meets it, and an aborted connection
        // to a write after that, depending on whether the reset came before the first write.
        {"Socket Error # 10054\r\nConnection reset by peer.",
         "Socket Error # 10053\r\nSoftware caused connection abort."},
    }};
}

}  // namespace rimglow::test
