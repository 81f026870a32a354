/*
 * Works out, from the command line and an environment lookup, whether the platform Qt will be
 * asked for can find its display, and if not, which German message to print. requestedPlatform
 * picks the name, platformNames splits it into plugin names, and missingSessionText tries them in
 * order against DISPLAY and WAYLAND_DISPLAY.
 */
#include "ui/qt/display_session.h"

#include <string_view>
#include <vector>

namespace rimglow::ui {

namespace {

bool isSet(const EnvironmentLookup& environment, const char* name) {
    const char* value = environment(name);
    // A variable set to the empty string counts as unset.
    return value != nullptr && *value != '\0';
}

// The platform that Qt is asked for, as Qt reads it: "-platform name" (also with two dashes)
// before QT_QPA_PLATFORM; empty when neither names one.
std::string requestedPlatform(int argc, const char* const* argv,
                              const EnvironmentLookup& environment) {
    // The bound i + 1 < argc ignores a -platform that ends the line; the first pair found wins.
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-platform" || argument == "--platform") {
            return argv[i + 1];
        }
    }
    const char* variable = environment("QT_QPA_PLATFORM");
    return variable != nullptr ? variable : "";
}

std::vector<std::string> platformNames(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // Using <= lets the piece after a trailing ';' be read; an empty piece is dropped, so
    // "wayland;xcb:x=1;" gives wayland, xcb.
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        // "xcb:option=value" names the plugin before its options.
        std::string entry = list.substr(start, end - start);
        entry = entry.substr(0, entry.find(':'));
        if (!entry.empty()) {
            names.push_back(entry);
        }
        start = end + 1;
    }
    return names;
}

constexpr const char* kNoX11 = "Keine X11-Sitzung gefunden: DISPLAY ist nicht gesetzt.";
constexpr const char* kNoWayland =
    "Keine Wayland-Sitzung gefunden: WAYLAND_DISPLAY ist nicht gesetzt.";
constexpr const char* kNoSession =
    "Keine grafische Sitzung gefunden: weder DISPLAY (X11) noch WAYLAND_DISPLAY (Wayland) ist "
    "gesetzt.";

}  // namespace

std::string missingSessionText(int argc, const char* const* argv,
                               const EnvironmentLookup& environment) {
    const bool x11 = isSet(environment, "DISPLAY");
    const bool wayland = isSet(environment, "WAYLAND_DISPLAY");
    const std::vector<std::string> names =
        platformNames(requestedPlatform(argc, argv, environment));
    if (names.empty()) {
        // With no platform requested, either display is enough.
        return x11 || wayland ? std::string() : kNoSession;
    }
    bool wantsX11 = false;
    bool wantsWayland = false;
    for (const std::string& name : names) {
        if (name == "xcb") {
            wantsX11 = true;
            if (x11) {
                return {};
            }
        } else if (name.rfind("wayland", 0) == 0) {  // wayland, wayland-egl, ...
            wantsWayland = true;
            if (wayland) {
                return {};
            }
        } else {
            // Any usable entry ends the search, so "xcb;offscreen" without DISPLAY still returns
            // empty.
            return {};  // offscreen, minimal, vnc, eglfs, ...: no session needed
        }
    }
    // Reached only when every entry was xcb or wayland and none found its display.
    if (wantsX11 && wantsWayland) {
        return kNoSession;
    }
    return wantsX11 ? kNoX11 : kNoWayland;
}

}  // namespace rimglow::ui
