/*
 * Maps Windows-numbered socket error codes to fixed English descriptions and builds the Error text
 * the user reads. socketError(code) looks the code up in a constant table and hands the text it
 * finds to the two-argument overload, which puts "Socket Error # <code>" and CR LF in front.
 * Callers with a description of their own call that overload directly and skip the table.
 */
#include "output/socket_error.h"

#include <string>

namespace rimglow::output {

namespace {

// One table row, a code and its text; the views point at string literals, so they stay valid for
// the whole run of the program.
struct Description {
    int code;
    std::string_view text;
};

// The rows run in ascending code order only for reading: the lookup does not depend on that order,
// and each code appears once, so the first match is the only one.
constexpr Description kDescriptions[] = {
    {wsa::kInterrupted, "Interrupted system call."},
    {wsa::kBadDescriptor, "Bad file number."},
    {wsa::kAccessDenied, "Access denied."},
    {wsa::kBadAddress, "Buffer fault."},
    {wsa::kInvalidArgument, "Invalid argument."},
    {wsa::kTooManyOpenFiles, "Too many open files."},
    {wsa::kWouldBlock, "Operation would block."},
    {wsa::kInProgress, "Operation now in progress."},
    {wsa::kAlreadyInProgress, "Operation already in progress."},
    {wsa::kNotASocket, "Socket operation on non-socket."},
    {wsa::kDestinationRequired, "Destination address required."},
    {wsa::kMessageTooLong, "Message too long."},
    {wsa::kWrongProtocolType, "Protocol wrong type for socket."},
    {wsa::kBadProtocolOption, "Bad protocol option."},
    {wsa::kProtocolNotSupported, "Protocol not supported."},
    {wsa::kSocketTypeNotSupported, "Socket type not supported."},
    {wsa::kOperationNotSupported, "Operation not supported on socket."},
    {wsa::kProtocolFamilyNotSupported, "Protocol family not supported."},
    {wsa::kAddressFamilyNotSupported, "Address family not supported by protocol family."},
    {wsa::kAddressInUse, "Address already in use."},
    {wsa::kAddressNotAvailable, "Cannot assign requested address."},
    {wsa::kNetworkDown, "Network is down."},
    {wsa::kNetworkUnreachable, "Network is unreachable."},
    {wsa::kNetworkReset, "Net dropped connection or reset."},
    {wsa::kConnectionAborted, "Software caused connection abort."},
    {wsa::kConnectionReset, "Connection reset by peer."},
    {wsa::kNoBufferSpace, "No buffer space available."},
    {wsa::kAlreadyConnected, "Socket is already connected."},
    {wsa::kNotConnected, "Socket is not connected."},
    {wsa::kShutDown, "Cannot send or receive after socket is closed."},
    {wsa::kTooManyReferences, "Too many references, cannot splice."},
    {wsa::kTimedOut, "Connection timed out."},
    {wsa::kConnectionRefused, "Connection refused."},
    {wsa::kTooManyLinks, "Too many levels of symbolic links."},
    {wsa::kNameTooLong, "File name too long."},
    {wsa::kHostDown, "Host is down."},
    {wsa::kHostUnreachable, "No route to host."},
    {wsa::kSystemCallFailure, "System call failure."},
    {wsa::kTypeNotFound, "Class type not found."},
    {wsa::kHostNotFound, "Host not found."},
    {wsa::kTryAgain, "Non-authoritative host not found."},
    {wsa::kNoRecovery, "This is a non-recoverable error."},
    {wsa::kNoData, "Valid name, no data record of requested type."},
};

}  // namespace

std::string_view socketErrorDescription(int code) {
    // A linear scan with no sorting or hashing assumed, so a new row can go anywhere in the table.
    for (const auto& d : kDescriptions) {
        if (d.code == code) {
            return d.text;
        }
    }
    return {};
}

Error socketError(int code) {
    return socketError(code, socketErrorDescription(code));
}

Error socketError(int code, std::string_view description) {
    // For 10061 this gives "Socket Error # 10061\r\nConnection refused."; for a code missing from
    // the table the text ends after CR LF.
    std::string text = "Socket Error # " + std::to_string(code) + "\r\n";
    text += description;
    return Error(text);
}

}  // namespace rimglow::output
