#include "output/channel_commands.h"

#include <charconv>

#include "output/endpoint.h"

namespace rimglow::output {

namespace {

// "SC 511 255" is the longest command.
constexpr std::size_t kLongestCommand = 10;

void appendNumber(std::string& out, int number) {
    char digits[16];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), number);
    out.append(digits, result.ptr);
}

void appendCommand(std::string& out, int channel, std::uint8_t value) {
    out += "SC ";
    appendNumber(out, channel);
    out += ' ';
    appendNumber(out, value);
}

}  // namespace

std::string channelCommand(int channel, std::uint8_t value) {
    std::string command;
    command.reserve(kLongestCommand);
    appendCommand(command, channel, value);
    return command;
}

std::string mergedLine(const engine::Frame& frame, int startChannel) {
    std::string line;
    line.reserve(frame.size() * (kLongestCommand + 1));
    for (std::size_t k = 0; k < frame.size(); ++k) {
        if (k != 0) {
            line += ';';
        }
        appendCommand(line, startChannel + static_cast<int>(k), frame[k]);
    }
    return line;
}

void SendChannelValues(Connection& connection, const setup::Setup& setup,
                       const engine::Frame& frame) {
    if (!connection.isConnected()) {
        return;
    }
    // Both settings are read at every send, so a change takes effect at the next frame
    // without a reconnect.
    const int start = setup.startaddressedit.value();
    if (setup.mergedcmd.checked) {
        connection.writeLine(mergedLine(frame, start));
        return;
    }
    // One write per command, in channel order: a failing write stops the frame there. All but
    // the last say that more follows, so that the frame can travel as one packet.
    for (std::size_t k = 0; k + 1 < frame.size(); ++k) {
        connection.writeLineMoreFollows(channelCommand(start + static_cast<int>(k), frame[k]));
    }
    const std::size_t last = frame.size() - 1;
    connection.writeLine(channelCommand(start + static_cast<int>(last), frame[last]));
}

bool Button2Click(Connection& connection, const setup::Setup& setup) {
    const std::int32_t port = parsePortText(setup.portaddress.text);
    const std::string& host = setup.ipaddress.text;
    // Checked here as well as in the backend, so that no backend can reach the network
    // with an endpoint that cannot work.
    requireValidEndpoint(host, port);
    connection.connect(host, port);
    return !connection.isConnected();
}

}  // namespace rimglow::output
