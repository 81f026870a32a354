#pragma once

#include <string>
#include <vector>

#include "platform/socket_server.h"

namespace rimglow::monitor {

struct Options {
    std::string listen = "127.0.0.1";
    int port = 10160;  // the lighting server's usual port, where Rimglow connects by default
    int start = 1;
    bool help = false;
    bool version = false;
};

// Reads the command line (without the program name): --listen ADDR, --port N, --start N,
// each also as --name=value, --help / -h and --version. Raises rimglow::Error with a text that
// names the option and what is wrong.
Options parseOptions(const std::vector<std::string>& args);

std::string usage();
// "rimglow-monitor <version>" and a line break.
std::string versionText();
// What to do about a port that cannot be opened, for the message that ends the program: which
// option picks another. Empty when the cause is none the user can change with an option.
std::string portAdvice(platform::ListenFailure failure, int port);

}  // namespace rimglow::monitor
