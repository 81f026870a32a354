#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace rimglow::setup {

// Value types of the typed store, numbered as in the Windows registry. A stored value may
// carry any other number too; the store keeps it as it is.
enum class ValueType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
};

// A stored value: its type number and its bytes. Texts are stored as their UTF-8 bytes
// followed by one zero byte; a DWORD as four bytes, least significant first.
struct StoredValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;

    friend bool operator==(const StoredValue&, const StoredValue&) = default;
};

// A key that cannot be created or opened with full access, or a value that cannot be written.
// Its text names the place (a file's path, a registry key's full name) and the cause, worded
// for the user: "'/home/ute/.config' kann nicht angelegt werden (das Dateisystem ist
// schreibgeschützt)". openKeyPath and the settings store put the designed text in front.
class StoreUnavailable : public Error {
  public:
    using Error::Error;
};

// One open key of a per-user typed store. The key is closed when the object is destroyed.
// The operations mirror those of the Windows registry so that a registry backend maps one
// to one; the walk along a key path (which level to test, create or open, and what each
// failure means) lives in openKeyPath, the same for every backend.
class Key {
  public:
    virtual ~Key() = default;

    // Whether a subkey of that name exists (a read-only test; nothing is created).
    virtual bool hasSubkey(std::string_view name) = 0;
    // Creates the subkey if it is missing and closes it again. Raises StoreUnavailable when it
    // cannot be created.
    virtual void createSubkey(std::string_view name) = 0;
    // Opens the subkey for reading and writing, creating it if it is missing; never nullptr.
    // Raises StoreUnavailable when it cannot be opened so, and rimglow::Error when the subkey
    // exists but its stored contents cannot be read.
    virtual std::unique_ptr<Key> openSubkey(std::string_view name) = 0;

    // The value of that name, of any type, or nullopt when the key holds none.
    virtual std::optional<StoredValue> query(std::string_view name) = 0;
    // Writes a value, replacing one of the same name whatever its former type; all other
    // values stay as they are. Raises StoreUnavailable when the write failed (the store is then
    // unchanged), and rimglow::Error when the key's stored contents can no longer be read.
    virtual void set(std::string_view name, const StoredValue& value) = 0;
};

// A per-user typed store of named values (the registry's HKEY_CURRENT_USER).
class KeyStore {
  public:
    virtual ~KeyStore() = default;

    // Opens a key directly below the user's root, creating it if it is missing; never nullptr.
    // Raises StoreUnavailable when it cannot be opened.
    virtual std::unique_ptr<Key> openUserKey(std::string_view name) = 0;
};

// What the key is opened for. A level that cannot be opened makes a load do nothing, silently
// (nothing is lost by not reading); a save that cannot be done must never pass for one that
// was, so there it is an error.
enum class KeyAccess { load, save };

// Opens the key at path (first level directly below the user's root), level by level: the
// first level is opened (created if missing); each further level that does not exist yet is
// created, then opened. A level that cannot be created raises
// "Erzeugung von Schlüssel <level> misslungen: <where and why>". A level that cannot be opened
// gives nullptr for a load, so that the caller does nothing, silently; for a save it raises
// "Öffnen von Schlüssel <level> misslungen: <where and why>".
std::unique_ptr<Key> openKeyPath(KeyStore& store, std::span<const std::string_view> path,
                                 KeyAccess access);

}  // namespace rimglow::setup
