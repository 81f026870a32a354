#include "platform/posix/socket_errors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "output/socket_error.h"

namespace rimglow::platform {

namespace {

namespace wsa = output::wsa;

struct Mapping {
    int from;
    int to;
};

// A table rather than a switch: several errno names share one value on Linux (EAGAIN and
// EWOULDBLOCK, ENOTSUP and EOPNOTSUPP), which a switch could not list side by side.
constexpr Mapping kErrnoCodes[] = {
    {EINTR, wsa::kInterrupted},
    {EBADF, wsa::kBadDescriptor},
    {EACCES, wsa::kAccessDenied},
    // A connect refused by a local packet filter.
    {EPERM, wsa::kAccessDenied},
    {EFAULT, wsa::kBadAddress},
    {EINVAL, wsa::kInvalidArgument},
    {EMFILE, wsa::kTooManyOpenFiles},
    {ENFILE, wsa::kTooManyOpenFiles},
    {EAGAIN, wsa::kWouldBlock},
    {EWOULDBLOCK, wsa::kWouldBlock},
    {EINPROGRESS, wsa::kInProgress},
    {EALREADY, wsa::kAlreadyInProgress},
    {ENOTSOCK, wsa::kNotASocket},
    {EDESTADDRREQ, wsa::kDestinationRequired},
    {EMSGSIZE, wsa::kMessageTooLong},
    {EPROTOTYPE, wsa::kWrongProtocolType},
    {ENOPROTOOPT, wsa::kBadProtocolOption},
    {EPROTONOSUPPORT, wsa::kProtocolNotSupported},
    {ESOCKTNOSUPPORT, wsa::kSocketTypeNotSupported},
    {EOPNOTSUPP, wsa::kOperationNotSupported},
    {ENOTSUP, wsa::kOperationNotSupported},
    {EPFNOSUPPORT, wsa::kProtocolFamilyNotSupported},
    {EAFNOSUPPORT, wsa::kAddressFamilyNotSupported},
    {EADDRINUSE, wsa::kAddressInUse},
    {EADDRNOTAVAIL, wsa::kAddressNotAvailable},
    {ENETDOWN, wsa::kNetworkDown},
    {ENETUNREACH, wsa::kNetworkUnreachable},
    {ENETRESET, wsa::kNetworkReset},
    {ECONNABORTED, wsa::kConnectionAborted},
    {ECONNRESET, wsa::kConnectionReset},
    // Linux reports a write to a connection that the peer has torn down as a broken pipe
    // once the reset itself has been reported; for the user it is the same event.
    {EPIPE, wsa::kConnectionReset},
    {ENOBUFS, wsa::kNoBufferSpace},
    {ENOMEM, wsa::kNoBufferSpace},
    {EISCONN, wsa::kAlreadyConnected},
    {ENOTCONN, wsa::kNotConnected},
    {ESHUTDOWN, wsa::kShutDown},
    {ETOOMANYREFS, wsa::kTooManyReferences},
    {ETIMEDOUT, wsa::kTimedOut},
    {ECONNREFUSED, wsa::kConnectionRefused},
    {ELOOP, wsa::kTooManyLinks},
    {ENAMETOOLONG, wsa::kNameTooLong},
    {EHOSTDOWN, wsa::kHostDown},
    {EHOSTUNREACH, wsa::kHostUnreachable},
};

std::string systemDescription(int err) {
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = ::strerror_r(err, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : "error " + std::to_string(err);
}

}  // namespace

int wsaCodeForErrno(int err) {
    for (const auto& m : kErrnoCodes) {
        if (m.from == err) {
            return m.to;
        }
    }
    return 0;
}

Error errnoSocketError(int err) {
    const int code = wsaCodeForErrno(err);
    if (code != 0) {
        return output::socketError(code);
    }
    return output::socketError(wsa::kSystemCallFailure,
                               "System call failure: " + systemDescription(err) + ".");
}

Error addrInfoSocketError(int result, int err) {
    switch (result) {
        case EAI_NONAME:
            return output::socketError(wsa::kHostNotFound);
        case EAI_AGAIN:
            return output::socketError(wsa::kTryAgain);
        case EAI_FAIL:
            return output::socketError(wsa::kNoRecovery);
#ifdef EAI_NODATA
        case EAI_NODATA:
            return output::socketError(wsa::kNoData);
#endif
#ifdef EAI_ADDRFAMILY
        // The name exists but has no address of a family that can be connected to.
        case EAI_ADDRFAMILY:
            return output::socketError(wsa::kNoData);
#endif
        case EAI_FAMILY:
            return output::socketError(wsa::kAddressFamilyNotSupported);
        case EAI_SOCKTYPE:
            return output::socketError(wsa::kSocketTypeNotSupported);
        case EAI_SERVICE:
            return output::socketError(wsa::kTypeNotFound);
        case EAI_BADFLAGS:
            return output::socketError(wsa::kInvalidArgument);
        case EAI_MEMORY:
            return output::socketError(wsa::kNoBufferSpace);
        case EAI_OVERFLOW:
            return output::socketError(wsa::kBadAddress);
        case EAI_SYSTEM:
            return errnoSocketError(err);
        default:
            return output::socketError(wsa::kNoRecovery);
    }
}

}  // namespace rimglow::platform
