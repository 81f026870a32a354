#pragma once

#include <memory>

#include "engine/screen_source.h"
#include "output/connection.h"
#include "setup/key_store.h"

// The one place that knows which platform backends exist.
namespace rimglow::platform {

// The screen of the user's display (X11). Throws rimglow::Error when there is no display.
std::unique_ptr<engine::ScreenSource> makeScreenSource();
// A TCP connection to the lighting server (POSIX sockets).
std::unique_ptr<output::Connection> makeConnection();
// The per-user settings store ($XDG_CONFIG_HOME/Orvanta/VELDRIX/Rimglow.reg).
std::unique_ptr<setup::KeyStore> makeUserKeyStore();

}  // namespace rimglow::platform
