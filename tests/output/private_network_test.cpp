// The connection in a private network of its own (user, mount and network namespaces that
// each test process enters alone): a host name that only has an IPv6 address, and a name
// server that never answers. Nothing leaves the machine: the private network has only its
// loopback interface.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/posix/unique_fd.h"
#include "output/channel_commands.h"
#include "platform/posix/socket_connection.h"
#include "support/test_helpers.h"

namespace rimglow::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Generous: a failing test ends at these limits instead of hanging; they are not timings.
constexpr auto kPatience = 20s;

constexpr const char* kIpv6OnlyName = "rimglow-v6-only";

bool writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// Enters private user, mount and network namespaces in which this process is root: the
// hosts file names kIpv6OnlyName with ::1 alone, the only name server is 127.0.0.1 (which
// the test may or may not serve), and the loopback interface is up. Returns why not, or an
// empty text.
std::string enterPrivateNetwork(const fs::path& dir) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) {
        return std::string("no private user, mount and network namespaces: ") +
               std::strerror(errno);
    }
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return "cannot map the user into the namespace";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    const struct {
        const char* name;
        const char* text;
    } files[] = {
        {"hosts", "127.0.0.1 localhost\n::1 rimglow-v6-only\n"},
        {"resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n"},
        {"nsswitch.conf", "hosts: files dns\n"},
    };
    for (const auto& f : files) {
        const fs::path source = dir / f.name;
        const fs::path target = fs::path("/etc") / f.name;
        if (!writeFile(source, f.text) || !fs::exists(target) ||
            ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return "cannot put a private " + target.string() + " in place";
        }
    }
    const UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (!control || ::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) {
        return "no loopback interface";
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) {
        return "cannot bring the loopback interface up";
    }
    return {};
}

using test::errorText;

class PrivateNetwork : public ::testing::Test {
  protected:
    // The process enters its private network once; every test of it then runs there.
    void SetUp() override {
        static const std::string why = [] {
            char pattern[] = "/tmp/rimglow-netns-XXXXXX";
            if (::mkdtemp(pattern) == nullptr) {
                return std::string("no folder for the private files");
            }
            std::string result = enterPrivateNetwork(pattern);
            // Mounted, the files stay in use; the folder goes once the mounts have.
            std::error_code ignored;
            fs::remove_all(pattern, ignored);
            return result;
        }();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

// A name server on 127.0.0.1 that takes every query and never answers.
class SilentNameServer {
  public:
    SilentNameServer() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(53);
        if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot bind the name server's port");
        }
    }

  private:
    UniqueFd socket_;
};

TEST_F(PrivateNetwork, ANameWithOnlyAnIpv6AddressConnects) {
    const UniqueFd listener(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    ASSERT_EQ(::bind(listener.get(), raw, length), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(::getsockname(listener.get(), raw, &length), 0);

    SocketConnection connection;
    setup::Setup setup;
    setup.ipaddress.text = kIpv6OnlyName;
    setup.portaddress.text = std::to_string(ntohs(address.sin6_port));
    EXPECT_FALSE(output::Button2Click(connection, setup));
    pollfd p{listener.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    const UniqueFd client(::accept(listener.get(), nullptr, nullptr));
    setup.mergedcmd.checked = true;
    engine::Frame frame{};
    output::SendChannelValues(connection, setup, frame);
    const std::string line = output::mergedLine(frame, 1) + "\r\n";
    std::string received(line.size(), '\0');
    ASSERT_EQ(::recv(client.get(), received.data(), received.size(), MSG_WAITALL),
              static_cast<ssize_t>(line.size()));
    EXPECT_EQ(received, line);
}

TEST_F(PrivateNetwork, ALookUpThatNeverEndsTimesOutAtTheConnectLimit) {
    const SilentNameServer nameServer;
    constexpr auto kLimit = 1500ms;
    SocketConnection connection(SocketConnection::kDefaultWriteTimeout, kLimit);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorText([&] { connection.connect("lighting-server.example", 10160); }),
              "Socket Error # 10060\r\nConnection timed out.");
    const auto took = std::chrono::steady_clock::now() - start;
    // Left at its limit: the resolver itself would wait 30 s five times over.
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kPatience);
    EXPECT_FALSE(connection.isConnected());
}

TEST_F(PrivateNetwork, AWaitingLookUpEndsWhenTheAbandonCheckSaysSo) {
    const SilentNameServer nameServer;
    SocketConnection connection;
    const auto start = std::chrono::steady_clock::now();
    connection.setAbandonCheck([&] { return std::chrono::steady_clock::now() - start >= 300ms; });
    EXPECT_THROW(connection.connect("lighting-server.example", 10160), output::ConnectAbandoned);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPatience);
    EXPECT_FALSE(connection.isConnected());
}

}  // namespace
}  // namespace rimglow::platform
