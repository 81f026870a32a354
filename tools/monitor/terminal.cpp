/*
 * Decides what the monitor may do on its standard output. currentTerminal collects the relevant
 * environment variables, whether standard output is a terminal, and an ordered list of terminfo
 * folders. terminalStyle turns those facts into live drawing and a colour level. When COLORTERM
 * does not settle the colour level, terminfoColours searches the folders for the terminal's
 * compiled description, and coloursOf reads the colour count out of its bytes.
 */
#include "terminal.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace rimglow::monitor {

namespace {

namespace fs = std::filesystem;

// The compiled terminfo format (term(5)): a header of six little-endian 16-bit numbers, the
// names, the Boolean flags, padding to an even offset, then the numbers, 16 bits each in the
// legacy format and 32 bits in the extended one.
constexpr int kLegacyMagic = 0432;
constexpr int kExtendedMagic = 01036;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxColoursIndex = 13;  // max_colors among the numbers
// A description is a few kilobytes; anything far larger is no description.
constexpr std::streamsize kLargestDescription = 1 << 20;

// Keeps an unset variable apart from one set to the empty string, which NO_COLOR handling depends
// on.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

bool nonEmpty(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// Reads at most kLargestDescription bytes, so a longer file is cut short. Returns nullopt only
// when the file cannot be opened.
std::optional<std::string> readSmallFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(kLargestDescription));
    in.read(bytes.data(), kLargestDescription);
    // gcount shrinks the buffer to the bytes actually read.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::optional<int> coloursOf(const std::string& bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    // Little-endian: bytes 8 and 1 give 8 | 1 << 8 = 264.
    const auto number16 = [&](std::size_t at) {
        return static_cast<int>(static_cast<std::uint8_t>(bytes[at]) |
                                static_cast<std::uint8_t>(bytes[at + 1]) << 8);
    };
    const int magic = number16(0);
    if (magic != kLegacyMagic && magic != kExtendedMagic) {
        return std::nullopt;
    }
    const std::size_t namesSize = static_cast<std::size_t>(number16(2));
    const std::size_t flagCount = static_cast<std::size_t>(number16(4));
    const std::size_t numberCount = static_cast<std::size_t>(number16(6));
    // max_colors is entry 13, so a description with fewer than 14 numbers has none.
    if (numberCount <= kMaxColoursIndex) {
        return std::nullopt;
    }
    std::size_t at = kHeaderSize + namesSize + flagCount;
    // Example: 12 header bytes, 30 name bytes and 37 flags give 79, rounded up to 80. In the
    // legacy format, entry 13 then starts at 80 + 26 = 106.
    at += at % 2;
    const std::size_t width = magic == kLegacyMagic ? 2 : 4;
    at += kMaxColoursIndex * width;
    // Stops sizes in the header from pointing past the bytes that were read.
    if (at + width > bytes.size()) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    if (width == 2) {
        // The signed cast keeps the stored -1 and -2 negative so the check below rejects them.
        value = static_cast<std::int16_t>(number16(at));
    } else {
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            bits |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + k])) << (8 * k);
        }
        value = static_cast<std::int32_t>(bits);
    }
    // -1: absent, -2: cancelled.
    return value >= 0 ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

std::optional<int> terminfoColours(const std::string& term, const std::vector<fs::path>& folders) {
    // A name that could leave the folder is no terminal's name.
    if (term.empty() || term.find('/') != std::string::npos || term == "." || term == "..") {
        return std::nullopt;
    }
    char hex[3];
    // Two lowercase hex digits plus the terminator fill the three chars.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    for (const fs::path& folder : folders) {
        // The first letter names the subfolder; some systems use its code in hexadecimal.
        for (const fs::path& sub : {fs::path(std::string(1, term[0])), fs::path(hex)}) {
            // The first readable file decides the result, even when it names no colours; later
            // folders are not tried.
            if (const std::optional<std::string> bytes = readSmallFile(folder / sub / term)) {
                return coloursOf(*bytes);
            }
        }
    }
    return std::nullopt;
}

TerminalFacts currentTerminal() {
    TerminalFacts facts;
    facts.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    facts.term = variable("TERM");
    facts.noColor = variable("NO_COLOR");
    facts.colorTerm = variable("COLORTERM");
    // The order in which ncurses looks, with Debian's system folders last.
    if (const auto terminfo = variable("TERMINFO"); nonEmpty(terminfo)) {
        facts.terminfoFolders.emplace_back(*terminfo);
    }
    if (const auto home = variable("HOME"); nonEmpty(home)) {
        facts.terminfoFolders.push_back(fs::path(*home) / ".terminfo");
    }
    const std::vector<fs::path> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    if (const auto dirs = variable("TERMINFO_DIRS"); nonEmpty(dirs)) {
        std::stringstream list(*dirs);
        std::string folder;
        // Per the stream loop below, an empty entry inserts the system folders at that place in
        // the list.
        while (std::getline(list, folder, ':')) {
            if (folder.empty()) {
                facts.terminfoFolders.insert(facts.terminfoFolders.end(), system.begin(),
                                             system.end());
            } else {
                facts.terminfoFolders.emplace_back(folder);
            }
        }
    }
    // The system folders always end the list, even when an empty entry already added them earlier.
    facts.terminfoFolders.insert(facts.terminfoFolders.end(), system.begin(), system.end());
    return facts;
}

TerminalStyle terminalStyle(const TerminalFacts& facts) {
    TerminalStyle style;
    // Without a cursor-moving terminal, the style stays non-live with no colours.
    style.live = facts.outputIsTerminal && nonEmpty(facts.term) && *facts.term != "dumb";
    // NO_COLOR set to the empty string does not turn colour off.
    if (!style.live || nonEmpty(facts.noColor)) {
        return style;
    }
    // When COLORTERM is unset, the optional compares unequal, so the description decides.
    if (facts.colorTerm == "truecolor" || facts.colorTerm == "24bit") {
        style.colours = Colours::kDirect;
        return style;
    }
    // A missing description or colour count counts as 0, giving kNone.
    const int colours = terminfoColours(*facts.term, facts.terminfoFolders).value_or(0);
    // Example: 256 gives kPalette, 88 gives kBasic, 4 gives kNone.
    style.colours = colours >= (1 << 24) ? Colours::kDirect
                    : colours >= 256     ? Colours::kPalette
                    : colours >= 8       ? Colours::kBasic
                                         : Colours::kNone;
    return style;
}

}  // namespace rimglow::monitor
