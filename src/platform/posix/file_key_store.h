#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "setup/key_store.h"

namespace rimglow::platform {

// The folder of the user's configuration files: $XDG_CONFIG_HOME when it is set to an
// absolute path, otherwise ~/.config. Empty when no home folder can be found.
std::filesystem::path userConfigHome();

// The per-user typed store kept in files below a configuration folder. The key
// Software\<vendor>\<product>\<program> maps onto <configHome>/<vendor>/<product>/<program>.reg:
// "Software" is the configuration folder itself, the next two levels are folders and the
// fourth is a store file in the registry's export syntax (store_file_format.h) that holds
// the key's values. Other keys hold no values.
//
// Every write replaces the store file atomically (a new file in the same folder, flushed to
// disk, renamed over the old one, the folder flushed too), under a lock on the folder, after
// reading the file again so that values written meanwhile by another copy of the program or
// by hand survive. The first write of a key removes the hidden copies that saves killed
// between writing and renaming left behind; a copy that a running save still writes stays.
//
// A store file that is a link is read and replaced where it leads, so that the link survives.
// A store file that cannot be parsed is never overwritten: the store's own entry (the link
// itself when it is one, never the file it leads to) is moved aside within its folder to
// <program>.reg.broken-<date>-<time>, and the error that reports it names the line and where
// the entry went. An entry that can be no store file or folder (a link to nothing, a link
// loop, a named pipe, a device, a folder where the file belongs, a file where a folder
// belongs) is left alone, and the error names its path and what is wrong with it. A store file
// or folder without write rights (also one whose rights grant nobody writing, which root's
// access checks would ignore) cannot be opened with full access, and the user's
// write-protected file is never replaced. Every place that cannot be opened or written raises
// setup::StoreUnavailable with its path and the cause (a read-only file system, missing
// rights, a full disk), worded for the user.
class FileKeyStore final : public setup::KeyStore {
  public:
    explicit FileKeyStore(std::filesystem::path configHome);

    std::unique_ptr<setup::Key> openUserKey(std::string_view name) override;

  private:
    std::filesystem::path configHome_;
};

}  // namespace rimglow::platform
