#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rimglow::setup {

// Value types of the typed store, numbered as in the Windows registry.
enum class ValueType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
};

// A stored value: its type number (any, not only the named ones) and its bytes.
struct StoredValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

// One open key of the store. Closed when destroyed.
class Key {
public:
    virtual ~Key() = default;
    // The value of that name, of any type, or nullopt when the key holds none.
    virtual std::optional<StoredValue> query(std::string_view name) = 0;
    // Writes a value, replacing one of the same name whatever its former type. Returns false
    // when the write failed.
    virtual bool set(std::string_view name, std::uint32_t type,
                     std::span<const std::uint8_t> data) = 0;
};

// A per-user typed store of named values under a key path.
class KeyStore {
public:
    virtual ~KeyStore() = default;
    // Opens the key path below the user's root (e.g. Software, Orvanta, VELDRIX, Rimglow),
    // creating missing levels. A level that cannot be created raises
    // "Erzeugung von Schlüssel <level> misslungen"; one that cannot be opened gives nullptr.
    virtual std::unique_ptr<Key> openKey(std::span<const std::string> path) = 0;
};

}  // namespace rimglow::setup
