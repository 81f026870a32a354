#include "platform/win32/registry_key_store.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/win32/wide_text.h"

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

// The cause of a failed registry operation, in the user's language for the causes a user
// meets; the system's own text for the rest.
std::string causeText(LSTATUS status) {
    switch (status) {
        case ERROR_ACCESS_DENIED:
            return "keine Berechtigung";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "kein Platz mehr auf dem Datenträger";
        case ERROR_KEY_DELETED:
            return "der Schlüssel wurde gelöscht";
        case ERROR_CHILD_MUST_BE_VOLATILE:
            return "unter einem flüchtigen Schlüssel kann kein dauerhafter angelegt werden";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return "nicht genug Arbeitsspeicher";
        case ERROR_WRITE_PROTECT:
            return "der Datenträger ist schreibgeschützt";
        default:
            break;
    }
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? toUtf8(std::wstring_view(buffer, length)) : std::string();
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return "Fehler " + std::to_string(status) + (text.empty() ? "" : ": " + text);
}

// A key or value that cannot be had: "'<key path>' kann nicht <done> werden (<cause>)".
[[noreturn]] void throwUnavailable(const std::string& keyPath, std::string_view done,
                                   LSTATUS status) {
    throw setup::StoreUnavailable("'" + keyPath + "' kann nicht " + std::string(done) +
                                  " werden (" + causeText(status) + ")");
}

// Opens (creating if missing) the subkey name of parent for reading and writing.
LSTATUS createKey(HKEY parent, const std::string& name, KeyHandle& key) {
    return ::RegCreateKeyExA(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, key.out(), nullptr);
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
    // path: the key's full name, for the user's reports.
    RegistryKey(KeyHandle&& key, std::string path) : key_(std::move(key)), path_(std::move(path)) {}

    bool hasSubkey(std::string_view name) override {
        KeyHandle sub;
        const LSTATUS status =
            ::RegOpenKeyExA(key_.get(), std::string(name).c_str(), 0, KEY_READ, sub.out());
        // A key that refuses to be read exists all the same: it is one that cannot be opened
        // (the operation then does nothing), not one to create.
        return status == ERROR_SUCCESS || status == ERROR_ACCESS_DENIED;
    }

    void createSubkey(std::string_view name) override {
        KeyHandle sub;
        if (const LSTATUS status = createKey(key_.get(), std::string(name), sub);
            status != ERROR_SUCCESS) {
            throwUnavailable(subkeyPath(name), "angelegt", status);
        }
    }

    std::unique_ptr<setup::Key> openSubkey(std::string_view name) override {
        KeyHandle sub;
        if (const LSTATUS status = createKey(key_.get(), std::string(name), sub);
            status != ERROR_SUCCESS) {
            throwUnavailable(subkeyPath(name), "geöffnet", status);
        }
        return std::make_unique<RegistryKey>(std::move(sub), subkeyPath(name));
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

    void set(std::string_view name, const setup::StoredValue& value) override {
        const std::string ansiName(name);
        const LSTATUS status = isText(value.type) ? setText(ansiName, value)
                                                  : setBytes(ansiName, value.type,
                                                             value.data.data(), value.data.size());
        if (status != ERROR_SUCCESS) {
            throwUnavailable(path_, "geschrieben", status);
        }
    }

  private:
    std::string subkeyPath(std::string_view name) const { return path_ + "\\" + std::string(name); }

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
    LSTATUS setText(const std::string& name, const setup::StoredValue& value) {
        std::string utf8(value.data.begin(), value.data.end());
        utf8.resize(std::min(utf8.find('\0'), utf8.size()));
        const std::optional<std::wstring> wide = toWide(utf8);
        if (!wide) {
            return ERROR_NO_UNICODE_TRANSLATION;
        }
        if (const std::optional<std::string> ansi = toAnsi(*wide)) {
            return setBytes(name, value.type, ansi->c_str(), ansi->size() + 1);
        }
        const std::optional<std::wstring> wideName = toWide(name);
        if (!wideName) {
            return ERROR_NO_UNICODE_TRANSLATION;
        }
        return ::RegSetValueExW(key_.get(), wideName->c_str(), 0, value.type,
                                reinterpret_cast<const BYTE*>(wide->c_str()),
                                static_cast<DWORD>((wide->size() + 1) * sizeof(wchar_t)));
    }

    LSTATUS setBytes(const std::string& name, std::uint32_t type, const void* data,
                     std::size_t size) {
        if (size > MAXDWORD) {
            return ERROR_INVALID_PARAMETER;
        }
        return ::RegSetValueExA(key_.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                static_cast<DWORD>(size));
    }

    KeyHandle key_;
    std::string path_;
};

}  // namespace

RegistryKeyStore::RegistryKeyStore() : RegistryKeyStore(HKEY_CURRENT_USER, "HKEY_CURRENT_USER") {}

RegistryKeyStore::RegistryKeyStore(HKEY root, std::string rootName)
    : root_(root), rootName_(std::move(rootName)) {}

std::unique_ptr<setup::Key> RegistryKeyStore::openUserKey(std::string_view name) {
    const std::string path = rootName_ + "\\" + std::string(name);
    KeyHandle key;
    if (const LSTATUS status = createKey(root_, std::string(name), key); status != ERROR_SUCCESS) {
        throwUnavailable(path, "geöffnet", status);
    }
    return std::make_unique<RegistryKey>(std::move(key), path);
}

}  // namespace rimglow::platform::win32
