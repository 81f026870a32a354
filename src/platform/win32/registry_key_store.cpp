#include "platform/win32/registry_key_store.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "platform/win32/wide_text.h"

namespace rimglow::platform::win32 {

namespace {

// One open registry key, closed when the object goes.
class KeyHandle {
  public:
    KeyHandle() = default;
    explicit KeyHandle(HKEY key) : key_(key) {}
    ~KeyHandle() {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }
    KeyHandle(KeyHandle&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    KeyHandle& operator=(KeyHandle&&) = delete;
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;

    HKEY get() const { return key_; }
    HKEY* out() { return &key_; }

  private:
    HKEY key_ = nullptr;
};

bool isText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Opens (creating if missing) the subkey name of parent for reading and writing.
KeyHandle createKey(HKEY parent, const std::string& name) {
    KeyHandle key;
    if (::RegCreateKeyExA(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, key.out(), nullptr) != ERROR_SUCCESS) {
        return {};
    }
    return key;
}

[[noreturn]] void throwReadFailed(std::string_view name) {
    throw Error("Fehler beim Holen der Daten für '" + std::string(name) + "'");
}

// Reads a value's data with the query function given (the A or the W form); loops because
// someone else may write a longer value between asking for the size and reading.
template <typename Query>
std::optional<std::pair<DWORD, std::vector<std::uint8_t>>> readValue(std::string_view name,
                                                                     Query query) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = query(&type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> data;
    for (int attempt = 0; attempt < 8 && status == ERROR_SUCCESS; ++attempt) {
        data.resize(size);
        DWORD got = size;
        status = query(&type, data.data(), &got);
        if (status == ERROR_SUCCESS) {
            data.resize(got);
            return std::pair{type, std::move(data)};
        }
        if (status == ERROR_MORE_DATA) {
            size = got;
            status = ERROR_SUCCESS;
        }
    }
    if (status == ERROR_FILE_NOT_FOUND) {
        return std::nullopt;  // deleted meanwhile: as if it had never been there
    }
    throwReadFailed(name);
}

class RegistryKey final : public setup::Key {
  public:
    explicit RegistryKey(KeyHandle&& key) : key_(std::move(key)) {}

    bool hasSubkey(std::string_view name) override {
        KeyHandle sub;
        const LSTATUS status =
            ::RegOpenKeyExA(key_.get(), std::string(name).c_str(), 0, KEY_READ, sub.out());
        // A key that refuses to be read exists all the same: it is one that cannot be opened
        // (the operation then does nothing), not one to create.
        return status == ERROR_SUCCESS || status == ERROR_ACCESS_DENIED;
    }

    bool createSubkey(std::string_view name) override {
        return createKey(key_.get(), std::string(name)).get() != nullptr;
    }

    std::unique_ptr<setup::Key> openSubkey(std::string_view name) override {
        KeyHandle sub = createKey(key_.get(), std::string(name));
        if (sub.get() == nullptr) {
            return nullptr;
        }
        return std::make_unique<RegistryKey>(std::move(sub));
    }

    std::optional<setup::StoredValue> query(std::string_view name) override {
        const std::string ansiName(name);
        auto value = readValue(name, [&](DWORD* type, BYTE* data, DWORD* size) {
            return ::RegQueryValueExA(key_.get(), ansiName.c_str(), nullptr, type, data, size);
        });
        if (!value) {
            return std::nullopt;
        }
        if (isText(value->first)) {
            return readText(name);
        }
        return setup::StoredValue{value->first, std::move(value->second)};
    }

    bool set(std::string_view name, const setup::StoredValue& value) override {
        const std::string ansiName(name);
        if (isText(value.type)) {
            return setText(ansiName, value);
        }
        return setBytes(ansiName, value.type, value.data.data(), value.data.size());
    }

  private:
    // A text as UTF-8 followed by one zero byte, from its UTF-16 form.
    std::optional<setup::StoredValue> readText(std::string_view name) {
        const std::optional<std::wstring> wideName = toWide(name);
        if (!wideName) {
            throwReadFailed(name);
        }
        auto value = readValue(name, [&](DWORD* type, BYTE* data, DWORD* size) {
            return ::RegQueryValueExW(key_.get(), wideName->c_str(), nullptr, type, data, size);
        });
        if (!value) {
            return std::nullopt;
        }
        if (!isText(value->first)) {
            // Rewritten with another type between the two reads: take it as it is now.
            return setup::StoredValue{value->first, std::move(value->second)};
        }
        const auto& bytes = value->second;
        std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
        std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
        // Up to the first zero; a text stored without one ends with its data.
        wide.resize(std::min(wide.find(L'\0'), wide.size()));
        const std::string utf8 = toUtf8(wide);
        setup::StoredValue stored{value->first, {utf8.begin(), utf8.end()}};
        stored.data.push_back(0);
        return stored;
    }

    // A text in the ANSI code page when it holds every character, else in UTF-16.
    bool setText(const std::string& name, const setup::StoredValue& value) {
        std::string utf8(value.data.begin(), value.data.end());
        utf8.resize(std::min(utf8.find('\0'), utf8.size()));
        const std::optional<std::wstring> wide = toWide(utf8);
        if (!wide) {
            return false;
        }
        if (const std::optional<std::string> ansi = toAnsi(*wide)) {
            return setBytes(name, value.type, ansi->c_str(), ansi->size() + 1);
        }
        const std::optional<std::wstring> wideName = toWide(name);
        if (!wideName) {
            return false;
        }
        return ::RegSetValueExW(key_.get(), wideName->c_str(), 0, value.type,
                                reinterpret_cast<const BYTE*>(wide->c_str()),
                                static_cast<DWORD>((wide->size() + 1) * sizeof(wchar_t))) ==
               ERROR_SUCCESS;
    }

    bool setBytes(const std::string& name, std::uint32_t type, const void* data, std::size_t size) {
        if (size > MAXDWORD) {
            return false;
        }
        return ::RegSetValueExA(key_.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                static_cast<DWORD>(size)) == ERROR_SUCCESS;
    }

    KeyHandle key_;
};

}  // namespace

RegistryKeyStore::RegistryKeyStore() : RegistryKeyStore(HKEY_CURRENT_USER) {}

RegistryKeyStore::RegistryKeyStore(HKEY root) : root_(root) {}

std::unique_ptr<setup::Key> RegistryKeyStore::openUserKey(std::string_view name) {
    KeyHandle key = createKey(root_, std::string(name));
    if (key.get() == nullptr) {
        return nullptr;
    }
    return std::make_unique<RegistryKey>(std::move(key));
}

}  // namespace rimglow::platform::win32
