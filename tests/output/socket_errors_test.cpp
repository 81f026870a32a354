/*
 * Tests how POSIX failures turn into Windows-style socket error texts: errno values map to Winsock
 * codes with fixed descriptions, and getaddrinfo results map to host-lookup codes. Each case
 * compares the what() text of the produced error with the expected code, "\r\n" and description,
 * streaming the input number on a mismatch.
 */
#include "platform/posix/socket_errors.h"

#include <netdb.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace rimglow::platform {
namespace {

// EPIPE reads as the same reset (10054) as ECONNRESET, so a write on a broken pipe reports exactly
// like a reset by the peer.
TEST(SocketErrors, ErrnoReadsAsTheWindowsSocketError) {
    const struct {
        int err;
        const char* text;
    } cases[] = {
        {ECONNREFUSED, "Socket Error # 10061\r\nConnection refused."},
        {ETIMEDOUT, "Socket Error # 10060\r\nConnection timed out."},
        {ENETUNREACH, "Socket Error # 10051\r\nNetwork is unreachable."},
        {EHOSTUNREACH, "Socket Error # 10065\r\nNo route to host."},
        {ECONNRESET, "Socket Error # 10054\r\nConnection reset by peer."},
        {EPIPE, "Socket Error # 10054\r\nConnection reset by peer."},
        {ECONNABORTED, "Socket Error # 10053\r\nSoftware caused connection abort."},
        {EADDRNOTAVAIL, "Socket Error # 10049\r\nCannot assign requested address."},
        {EADDRINUSE, "Socket Error # 10048\r\nAddress already in use."},
        {EMFILE, "Socket Error # 10024\r\nToo many open files."},
        {EACCES, "Socket Error # 10013\r\nAccess denied."},
        {ENETDOWN, "Socket Error # 10050\r\nNetwork is down."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(errnoSocketError(c.err).what()), c.text) << c.err;
    }
}

TEST(SocketErrors, ErrnoWithoutCounterpartKeepsTheSystemsText) {
    // wsaCodeForErrno gives 0 for an errno without a Winsock counterpart; the error then falls
    // back to 10107 and puts the system's text for the errno after "System call failure: ".
    EXPECT_EQ(wsaCodeForErrno(EIO), 0);
    EXPECT_EQ(std::string(errnoSocketError(EIO).what()),
              "Socket Error # 10107\r\nSystem call failure: Input/output error.");
}

// EAI_NODATA and EAI_ADDRFAMILY both read as 11004, EAI_MEMORY as a buffer error; for EAI_SYSTEM
// the second argument, an errno, decides the text, so ENETUNREACH gives 10051.
TEST(SocketErrors, LookUpFailuresReadAsHostErrors) {
    const struct {
        int result;
        int err;
        const char* text;
    } cases[] = {
        {EAI_NONAME, 0, "Socket Error # 11001\r\nHost not found."},
        {EAI_AGAIN, 0, "Socket Error # 11002\r\nNon-authoritative host not found."},
        {EAI_FAIL, 0, "Socket Error # 11003\r\nThis is a non-recoverable error."},
        {EAI_NODATA, 0, "Socket Error # 11004\r\nValid name, no data record of requested type."},
        {EAI_ADDRFAMILY, 0,
         "Socket Error # 11004\r\nValid name, no data record of requested type."},
        {EAI_MEMORY, 0, "Socket Error # 10055\r\nNo buffer space available."},
        {EAI_SYSTEM, ENETUNREACH, "Socket Error # 10051\r\nNetwork is unreachable."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(addrInfoSocketError(c.result, c.err).what()), c.text) << c.result;
    }
}

}  // namespace
}  // namespace rimglow::platform
