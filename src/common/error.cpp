#include "common/error.h"

namespace rimglow {

std::string reportText(std::string_view message) {
    std::string text(message);
    if (!text.empty()) {
        // Compare as unsigned bytes: the last byte of a UTF-8 letter (0x80 and up) also
        // sorts after ".", as a non-ASCII letter does in the desktop's own code page.
        const auto last = static_cast<unsigned char>(text.back());
        if (last > static_cast<unsigned char>('.')) {
            text += '.';
        }
    }
    return text;
}

}  // namespace rimglow
