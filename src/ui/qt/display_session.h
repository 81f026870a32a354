#pragma once

#include <functional>
#include <string>

namespace rimglow::ui {

// Reads an environment variable: its value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Which graphical session the program lacks before Qt is asked for a platform: Qt's X11 and
// Wayland plugins end the process with an abort (and a core dump) when they find no display,
// so the program says it first, in its own words. The platform is the one Qt will take: the
// command line's -platform, else QT_QPA_PLATFORM (a list separated by ';', any entry of which
// may serve), else the session's X11 or Wayland display. A platform that needs no display
// (offscreen, minimal, vnc, ...) is always there.
//
// Returns the German text for standard error (without the program's name), or an empty
// string when a platform will find its display.
std::string missingSessionText(int argc, const char* const* argv,
                               const EnvironmentLookup& environment);

}  // namespace rimglow::ui
