#pragma once

#include <filesystem>
#include <string>

namespace rimglow::platform::wayland {

// The desktop's restore token for the shared monitor is kept apart from the setup: it is
// state of this machine's desktop, not a setting, and the store file stays the same on every
// platform. $XDG_STATE_HOME/Orvanta/VELDRIX/Rimglow.screencast-token ($XDG_STATE_HOME
// defaults to ~/.local/state).
std::filesystem::path defaultTokenFile();

// The token in the file, or an empty string when there is none or the file holds anything
// but one token (the portal then simply asks again).
std::string loadRestoreToken(const std::filesystem::path& file);

// Replaces the file atomically (readable by the user only). Returns false when it cannot be
// written; the next start then asks once more, nothing else is lost.
bool saveRestoreToken(const std::filesystem::path& file, const std::string& token);

}  // namespace rimglow::platform::wayland
