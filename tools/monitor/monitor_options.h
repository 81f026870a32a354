#pragma once

#include <string>
#include <vector>

namespace rimglow::monitor {

struct Options {
    std::string listen = "127.0.0.1";
    int port = 10160;  // the lighting server's usual port, where Rimglow connects by default
    int start = 1;
    bool help = false;
};

// Reads the command line (without the program name): --listen ADDR, --port N, --start N,
// each also as --name=value, and --help / -h. Raises rimglow::Error with a text that names
// the option and what is wrong.
Options parseOptions(const std::vector<std::string>& args);

std::string usage();

}  // namespace rimglow::monitor
