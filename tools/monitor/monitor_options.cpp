/*
 * Turns the monitor's command-line arguments into Options, and makes the texts the program prints
 * for usage, version and a failed listen. parseOptions walks the arguments once. It splits a
 * --name=value at its first '=', or else takes the next argument as the value, and checks number
 * options through parseNumber. Any bad argument ends parsing with an Error that names the option;
 * a repeated option keeps its last value.
 */
#include "monitor_options.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include "common/error.h"
#include "common/int_parse.h"
#include "monitor_core.h"
#include "monitor_view.h"

namespace rimglow::monitor {

namespace {

// Checks syntax and range, both inclusive; e.g. "--port 70000" raises "--port: 70000 is outside 0
// to 65535".
int parseNumber(const std::string& option, const std::string& text, int lowest, int highest) {
    const std::optional<std::int32_t> number = parseInt32(text);
    if (!number) {
        throw Error(option + ": '" + text + "' is not a whole number");
    }
    if (*number < lowest || *number > highest) {
        throw Error(option + ": " + std::to_string(*number) + " is outside " +
                    std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return *number;
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only names starting with -- are split, so "-h=x" stays whole and is rejected as unknown.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        // These only set flags and parsing goes on, so "--help --port x" still raises an error.
        if (name == "--help" || name == "-h" || name == "--version") {
            if (value) {
                throw Error(name + " takes no value");
            }
            (name == "--version" ? options.version : options.help) = true;
            continue;
        }
        if (name != "--listen" && name != "--port" && name != "--start") {
            throw Error("unknown option '" + args[i] + "'");
        }
        if (!value) {
            // The next argument is taken as the value even when it looks like an option, so
            // "--port --help" fails as a number.
            if (i + 1 == args.size()) {
                throw Error(name + " needs a value");
            }
            value = args[++i];
        }
        if (name == "--listen") {
            // Only an empty address, as in "--listen=", is rejected here.
            if (value->empty()) {
                throw Error("--listen needs an IPv4 address");
            }
            options.listen = *value;
        } else if (name == "--port") {
            options.port = parseNumber(name, *value, 0, 65535);
        } else {
            // The upper bound keeps start + 14 at most 512, so all fifteen shown channels exist.
            options.start = parseNumber(name, *value, 1, kHighestStart);
        }
    }
    return options;
}

std::string usage() {
    return "Usage: rimglow-monitor [--listen ADDR] [--port N] [--start N]\n"
           "       rimglow-monitor --help | --version\n"
           "\n"
           "Stands in for a VELDRIX lighting server: takes the channel commands that Rimglow\n"
           "sends (\"SC <channel> <value>\" lines, also several joined by \";\") from any\n"
           "number of clients and shows the five zones live, as coloured swatches with\n"
           "their levels. Lines that are no such commands are reported on stderr.\n"
           "\n"
           "  --listen ADDR  IPv4 address to listen on (default 127.0.0.1)\n"
           "  --port N       TCP port, 0 for any free one (default 10160)\n"
           "  --start N      first channel shown, as Rimglow's start channel, 1 to " +
           std::to_string(kHighestStart) +
           " (default 1)\n"
           "  --help, -h     this text\n"
           "  --version      the program's version\n"
           "\n"
           "When standard output is not a terminal, each change is printed as a plain line.\n"
           "The swatches take the terminal's colours; NO_COLOR (set and not empty) turns\n"
           "them off. At most 10 messages a second are shown; the rest are counted.\n"
           "Ctrl+C ends the program.\n";
}

// RIMGLOW_VERSION is joined to the literals at compile time, so it must be a string literal.
std::string versionText() {
    return "rimglow-monitor " RIMGLOW_VERSION "\n";
}

// kAccessDenied gets advice only for ports 1 to 1023; a denied higher port, or any other failure,
// yields an empty string.
std::string portAdvice(platform::ListenFailure failure, int port) {
    const std::string portText = std::to_string(port);
    if (failure == platform::ListenFailure::kAddressInUse) {
        return "Another program (a lighting server, or another rimglow-monitor) is listening "
               "on port " +
               portText +
               ". Pick another port with --port N (0 picks any free one), and enter the same "
               "port under \"Port:\" in Rimglow-Setup.";
    }
    if (failure == platform::ListenFailure::kAccessDenied && port > 0 && port < 1024) {
        return "Ports below 1024 need the rights of root. Pick another port with --port N, and "
               "enter the same port under \"Port:\" in Rimglow-Setup.";
    }
    if (failure == platform::ListenFailure::kAddressNotAvailable) {
        return "This computer has no such address. Pick another with --listen ADDR "
               "(127.0.0.1 for this computer only, 0.0.0.0 for all its addresses).";
    }
    return {};
}

}  // namespace rimglow::monitor
