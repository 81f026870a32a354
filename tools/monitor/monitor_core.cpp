/*
 * Reads the lighting protocol, which is lines of "SC <channel> <value>" commands separated by ";",
 * and applies it to the channel levels. Monitor gets each client's connect, bytes and close
 * events. It feeds the bytes into that client's splitter, which hands whole lines to handleLine
 * and reports lines that are too long. handleLine parses with parseLine, sets the levels from the
 * good commands, and reports each problem through report_ with the client's name and line number.
 * printable quotes received text for these messages; lines_ and problems_ count across all
 * clients.
 */
#include "monitor_core.h"

#include <algorithm>
#include <optional>

namespace rimglow::monitor {

namespace {

// This many input characters are shown before printable cuts off with "..."; an escaped byte
// counts as one.
constexpr std::size_t kPrintableMax = 60;

// Digits only, as the commands write their numbers: no sign, no blank. Numbers too large
// for any channel or value saturate rather than overflow.
std::optional<long> parseDigits(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // Once the value reaches the ceiling it stays there. For example, "99999999999" parses as
    // 1000000000, so it is reported as outside the range rather than wrapping round to a small
    // number.
    constexpr long kCeiling = 1'000'000'000;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = std::min(kCeiling, value * 10 + (c - '0'));
    }
    return value;
}

// Checks one command; returns the problem text, or nothing and fills command.
std::optional<std::string> parseCommand(std::string_view text, Command& command) {
    if (text.empty()) {
        return std::string("empty command (two \";\" in a row, or one at an end)");
    }
    // With no blank, find gives npos and name is the whole text.
    const std::string_view name = text.substr(0, text.find(' '));
    if (name != "SC") {
        return "unknown command " + printable(name) + " in " + printable(text) +
               " (expected SC <channel> <value>)";
    }
    const auto shapeProblem = [&] {
        return printable(text) + " is not SC <channel> <value> (one blank between the parts)";
    };
    // Catches a bare "SC" with no blank after it.
    if (name.size() == text.size()) {
        return shapeProblem();
    }
    const std::string_view arguments = text.substr(name.size() + 1);
    const std::size_t blank = arguments.find(' ');
    // Needs exactly one blank inside the arguments. "SC 1 2 " and "SC  1 2" both fail here, while
    // "SC 1 " passes with an empty valueText and is reported as not a number.
    if (blank == std::string_view::npos ||
        arguments.find(' ', blank + 1) != std::string_view::npos) {
        return shapeProblem();
    }
    const std::string_view channelText = arguments.substr(0, blank);
    const std::string_view valueText = arguments.substr(blank + 1);
    const auto channel = parseDigits(channelText);
    if (!channel) {
        return "channel " + printable(channelText) + " in " + printable(text) + " is not a number";
    }
    // Here channelText is known to be digits only, so it is quoted as it stands without printable;
    // the same holds for valueText below.
    if (*channel < 1 || *channel > kChannelCount) {
        return "channel " + std::string(channelText) + " in " + printable(text) +
               " is outside 1 to " + std::to_string(kChannelCount);
    }
    const auto value = parseDigits(valueText);
    if (!value) {
        return "value " + printable(valueText) + " in " + printable(text) + " is not a number";
    }
    if (*value > 255) {
        return "value " + std::string(valueText) + " in " + printable(text) +
               " is outside 0 to 255";
    }
    // Both casts fit, since the channel is within 1..kChannelCount and the value is within 0..255.
    command = Command{static_cast<int>(*channel), static_cast<std::uint8_t>(*value)};
    return std::nullopt;
}

}  // namespace

void ChannelLevels::set(int channel, std::uint8_t value) {
    // Channels are 1-based. at() throws rather than writing outside levels_, and parseCommand
    // keeps channels within range. updates_ grows even when the value does not change.
    levels_.at(static_cast<std::size_t>(channel - 1)) = value;
    ++updates_;
}

std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "'";
    std::size_t shown = 0;
    for (const char c : text) {
        if (shown == kPrintableMax) {
            out += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a "\x" in the output always stands for an escaped byte.
        // For example, a line feed (0x0A) comes out as \x0A through kHex[0] and kHex[10].
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
        ++shown;
    }
    out += "'";
    return out;
}

ParsedLine parseLine(std::string_view line) {
    ParsedLine parsed;
    if (line.empty()) {
        return parsed;  // a stray line end carries no command and does no harm
    }
    for (;;) {
        // For example, "SC 1 2;SC 3 4" gives two commands, while "SC 1 2;" gives one command plus
        // an empty-command problem for the text after the ";".
        const std::size_t separator = line.find(';');
        Command command{};
        if (auto problem = parseCommand(line.substr(0, separator), command)) {
            parsed.problems.push_back(std::move(*problem));
        } else {
            parsed.commands.push_back(command);
        }
        if (separator == std::string_view::npos) {
            return parsed;
        }
        line.remove_prefix(separator + 1);
    }
}

void Monitor::accepted(int client, const std::string& peer) {
    // operator[] creates the entry if it is missing, so bytes from a client that was never
    // accepted still get a Client, with an empty name.
    Client& c = clients_[client];
    c.name = "client " + std::to_string(client) + " (" + peer + ")";
    report_.note(c.name + " connected");
}

void Monitor::received(int client, std::string_view bytes) {
    Client& c = clients_[client];
    c.splitter.feed(
        bytes, [&](std::string_view line) { handleLine(c, line); },
        [&] {
            // An overlong line counts as a line too, so later line numbers still match the
            // client's own count.
            ++c.lineNumber;
            ++lines_;
            reportProblem(c.name + " line " + std::to_string(c.lineNumber) + ": longer than " +
                          std::to_string(kMaxLineBytes) + " bytes, dropped up to its line end");
        });
}

void Monitor::closed(int client, const std::string& reason) {
    const auto found = clients_.find(client);
    // Ignores a close for a client it has no entry for.
    if (found == clients_.end()) {
        return;
    }
    Client& c = found->second;
    if (c.splitter.pendingBytes() != 0) {
        reportProblem(c.name + ": connection ended in the middle of a line, " +
                      std::to_string(c.splitter.pendingBytes()) + " bytes dropped");
    }
    report_.note(c.name + (reason.empty() ? " disconnected" : " disconnected: " + reason));
    clients_.erase(found);
}

void Monitor::trouble(const std::string& text) {
    report_.note(text);
}

void Monitor::handleLine(Client& client, std::string_view line) {
    ++client.lineNumber;
    ++lines_;
    const ParsedLine parsed = parseLine(line);
    // The good commands of a line take effect even when others in it are bad: the line
    // says what it can.
    for (const Command& command : parsed.commands) {
        levels_.set(command.channel, command.value);
    }
    for (const std::string& problem : parsed.problems) {
        reportProblem(client.name + " line " + std::to_string(client.lineNumber) + ": " + problem);
    }
}

void Monitor::reportProblem(const std::string& text) {
    ++problems_;
    report_.problem(text);
}

}  // namespace rimglow::monitor
