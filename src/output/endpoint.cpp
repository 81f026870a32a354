/*
 * Parses the port text and rejects an empty host or an out-of-range port before any connect.
 */
#include "output/endpoint.h"

#include "common/error.h"
#include "common/int_parse.h"

namespace rimglow::output {

std::int32_t parsePortText(std::string_view text) {
    return parseInt32OrThrow(text);
}

void requireValidEndpoint(const std::string& host, std::int32_t port) {
    // Host first: an empty host with port 0 reports only the missing address.
    if (host.empty()) {
        throw Error("Keine IP-Adresse angegeben");
    }
    if (port < kLowestPort || port > kHighestPort) {
        throw Error("Port " + std::to_string(port) + " ist ungültig, erlaubt sind " +
                    std::to_string(kLowestPort) + " bis " + std::to_string(kHighestPort));
    }
}

}  // namespace rimglow::output
