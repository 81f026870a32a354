#pragma once

#include <string_view>

#include "common/error.h"

namespace rimglow::output {

// Socket error codes in the Windows socket numbering. Every backend reports its network
// failures with these numbers and texts, so that a user reads the same message on every
// platform and can look the number up in one place.
namespace wsa {
inline constexpr int kInterrupted = 10004;
inline constexpr int kBadDescriptor = 10009;
inline constexpr int kAccessDenied = 10013;
inline constexpr int kBadAddress = 10014;
inline constexpr int kInvalidArgument = 10022;
inline constexpr int kTooManyOpenFiles = 10024;
inline constexpr int kWouldBlock = 10035;
inline constexpr int kInProgress = 10036;
inline constexpr int kAlreadyInProgress = 10037;
inline constexpr int kNotASocket = 10038;
inline constexpr int kDestinationRequired = 10039;
inline constexpr int kMessageTooLong = 10040;
inline constexpr int kWrongProtocolType = 10041;
inline constexpr int kBadProtocolOption = 10042;
inline constexpr int kProtocolNotSupported = 10043;
inline constexpr int kSocketTypeNotSupported = 10044;
inline constexpr int kOperationNotSupported = 10045;
inline constexpr int kProtocolFamilyNotSupported = 10046;
inline constexpr int kAddressFamilyNotSupported = 10047;
inline constexpr int kAddressInUse = 10048;
inline constexpr int kAddressNotAvailable = 10049;
inline constexpr int kNetworkDown = 10050;
inline constexpr int kNetworkUnreachable = 10051;
inline constexpr int kNetworkReset = 10052;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kNoBufferSpace = 10055;
inline constexpr int kAlreadyConnected = 10056;
inline constexpr int kNotConnected = 10057;
inline constexpr int kShutDown = 10058;
inline constexpr int kTooManyReferences = 10059;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kTooManyLinks = 10062;
inline constexpr int kNameTooLong = 10063;
inline constexpr int kHostDown = 10064;
inline constexpr int kHostUnreachable = 10065;
inline constexpr int kSystemCallFailure = 10107;
inline constexpr int kTypeNotFound = 10109;
inline constexpr int kHostNotFound = 11001;
inline constexpr int kTryAgain = 11002;
inline constexpr int kNoRecovery = 11003;
inline constexpr int kNoData = 11004;
}  // namespace wsa

// The description of a socket error code ("Connection refused." for 10061); an empty view
// for a code without one.
std::string_view socketErrorDescription(int code);

// The error the user reads: "Socket Error # <code>", CR LF, and the description of the code.
Error socketError(int code);
// The same with a description of the caller's own, for a failure the table has no text for.
Error socketError(int code, std::string_view description);

}  // namespace rimglow::output
