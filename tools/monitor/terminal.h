#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rimglow::monitor {

// How the zone swatches are coloured.
enum class Colours {
    kNone,     // no colour at all: NO_COLOR, or a terminal without colours
    kBasic,    // the eight colours every colour terminal has
    kPalette,  // the 256-colour palette
    kDirect,   // 24-bit colour
};

// What the monitor may do on its standard output.
struct TerminalStyle {
    bool live = false;  // a terminal that can move the cursor: the panel is drawn in place
    Colours colours = Colours::kNone;
};

// The environment variables and descriptors that decide the style.
struct TerminalFacts {
    bool outputIsTerminal = false;
    std::optional<std::string> term;       // TERM
    std::optional<std::string> noColor;    // NO_COLOR
    std::optional<std::string> colorTerm;  // COLORTERM
    // The folders to look for the terminal's description in, in order.
    std::vector<std::filesystem::path> terminfoFolders;
};

// The facts of this process: its environment and standard output.
TerminalFacts currentTerminal();

// Live output needs a terminal that can move the cursor (TERM set and not "dumb"). Colours
// follow https://no-color.org (NO_COLOR set and not empty: none), then COLORTERM ("truecolor"
// or "24bit": 24-bit), then the number of colours in the terminal's description; a terminal
// without a description gets none.
TerminalStyle terminalStyle(const TerminalFacts& facts);

// The number of colours ("colors", max_colors) in the compiled terminfo description of a
// terminal, looked for in the folders in order; nullopt when no description is found or it
// names no number of colours.
std::optional<int> terminfoColours(const std::string& term,
                                   const std::vector<std::filesystem::path>& folders);

}  // namespace rimglow::monitor
