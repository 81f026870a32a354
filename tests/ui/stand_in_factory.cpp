// The platform backends for the window tests while the program's own factory is not built.
#include "platform/factory.h"
#include "platform/posix/file_key_store.h"
#include "platform/posix/socket_connection.h"
#include "platform/x11/x11_screen_source.h"

namespace rimglow::platform {

std::unique_ptr<engine::ScreenSource> makeScreenSource() {
    return std::make_unique<x11::X11ScreenSource>();
}

std::unique_ptr<output::Connection> makeConnection() {
    return std::make_unique<SocketConnection>();
}

std::unique_ptr<setup::KeyStore> makeUserKeyStore() {
    return std::make_unique<FileKeyStore>(userConfigHome());
}

}  // namespace rimglow::platform
