#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "setup/key_store.h"

// The registry's key handle type (HKEY), declared as <windows.h> does, so that this header
// does not pull in the whole of it.
struct HKEY__;

namespace rimglow::platform::win32 {

// The per-user typed store in the Windows registry. Keys are opened with RegCreateKeyExA
// (non-volatile, full access), tested with RegOpenKeyExA (read access, closed at once), and
// values are read and written with RegQueryValueExA and RegSetValueExA; every key is closed
// with RegCloseKey when its object goes. A key that cannot be created or opened and a value
// that cannot be written raise setup::StoreUnavailable with the key's full name and the cause.
//
// Texts: the rest of the program speaks UTF-8, the A functions the system's ANSI code page.
// A text is written as ANSI when the code page holds every character of it, else as UTF-16
// through RegSetValueExW so that nothing the user typed is lost; texts are read as UTF-16
// (RegQueryValueExW) for the same reason. Both land as REG_SZ, which the registry keeps as
// UTF-16 either way. Values of every other type are handed on byte for byte.
class RegistryKeyStore final : public setup::KeyStore {
  public:
    // root: the open key below which openUserKey opens its names; it must outlive the store.
    // The program uses HKEY_CURRENT_USER (the default); tests give a key of their own so that
    // they never touch the user's setup and can run side by side.
    // rootName: the root's full name, which the reports of keys and values that cannot be
    // opened or written begin with.
    RegistryKeyStore();
    explicit RegistryKeyStore(HKEY__* root, std::string rootName = "HKEY_CURRENT_USER");

    std::unique_ptr<setup::Key> openUserKey(std::string_view name) override;

  private:
    HKEY__* root_;
    std::string rootName_;
};

}  // namespace rimglow::platform::win32
