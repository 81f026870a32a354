#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/key_store.h"

namespace rimglow::test {

// Every value of a registry key as the registry holds it, by name: its type and its bytes;
// nothing when the key cannot be opened.
inline std::optional<std::map<std::string, setup::StoredValue>> registryValues(
    HKEY root, const char* keyPath) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::map<std::string, setup::StoredValue> values;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        BYTE data[1024];
        DWORD dataLength = sizeof data;
        DWORD type = 0;
        if (::RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &dataLength) !=
            ERROR_SUCCESS) {
            break;
        }
        values[std::string(name, nameLength)] = {
            type, std::vector<std::uint8_t>(data, data + dataLength)};
    }
    ::RegCloseKey(key);
    return values;
}

}  // namespace rimglow::test
