#include "setup/settings_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/error.h"
#include "common/int_parse.h"
#include "setup/stored_settings.h"

namespace rimglow::setup {
namespace {

constexpr std::size_t kDwordSize = 4;

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

[[noreturn]] void throwGetDataFailed(std::string_view name) {
    throw Error("Fehler beim Holen der Daten für " + quoted(name));
}

[[noreturn]] void throwInvalidType(std::string_view name) {
    throw Error("Ungültiger Datentyp für " + quoted(name));
}

// A stored integer: exactly four bytes of type REG_DWORD. More than four bytes cannot be
// fetched into an integer, whatever the type; a short value of another type is a wrong type.
// A REG_DWORD of fewer than four bytes has no defined upper bytes, so it is refused as data
// that cannot be fetched rather than completed with guessed bytes.
std::int32_t readInteger(std::string_view name, const StoredValue& stored) {
    if (stored.data.size() > kDwordSize) {
        throwGetDataFailed(name);
    }
    if (stored.type != static_cast<std::uint32_t>(ValueType::Dword)) {
        throwInvalidType(name);
    }
    if (stored.data.size() < kDwordSize) {
        throwGetDataFailed(name);
    }
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kDwordSize; ++i) {
        bits |= std::uint32_t{stored.data[i]} << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

// A stored text: REG_SZ or REG_EXPAND_SZ, taken literally (no variables expanded) up to its
// first zero byte.
std::string readText(std::string_view name, const StoredValue& stored) {
    if (stored.type != static_cast<std::uint32_t>(ValueType::Sz) &&
        stored.type != static_cast<std::uint32_t>(ValueType::ExpandSz)) {
        throwInvalidType(name);
    }
    std::string text(stored.data.begin(), stored.data.end());
    return text.substr(0, text.find('\0'));
}

StoredValue dwordValue(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    StoredValue stored{static_cast<std::uint32_t>(ValueType::Dword), {}};
    for (std::size_t i = 0; i < kDwordSize; ++i) {
        stored.data.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return stored;
}

StoredValue textValue(std::string_view text) {
    StoredValue stored{static_cast<std::uint32_t>(ValueType::Sz), {text.begin(), text.end()}};
    stored.data.push_back(0);
    return stored;
}

// Sets one value as the user would: through the control's own rules, so that a clamped
// track bar or spin edit runs its change handler only when its value really changes.
void load(Setup& setup, const SetupValueInfo& info, const StoredValue& stored) {
    const std::string_view name = info.storedName;
    visitValue(setup, info, [&](auto& control) {
        using C = std::decay_t<decltype(control)>;
        if constexpr (std::is_same_v<C, TrackBar>) {
            control.setPosition(readInteger(name, stored));
        } else if constexpr (std::is_same_v<C, SpinEdit>) {
            control.setValue(readInteger(name, stored));
        } else if constexpr (std::is_same_v<C, CheckBox>) {
            control.checked = readInteger(name, stored) != 0;
        } else if (info.storedAsInteger) {
            static_assert(std::is_same_v<C, EditField>);
            control.text = std::to_string(readInteger(name, stored));
        } else {
            control.text = readText(name, stored);
        }
    });
}

StoredValue storedForm(const Setup& setup, const SetupValueInfo& info) {
    return visitValue(setup, info, [&](const auto& control) {
        using C = std::decay_t<decltype(control)>;
        if constexpr (std::is_same_v<C, TrackBar>) {
            return dwordValue(control.position());
        } else if constexpr (std::is_same_v<C, SpinEdit>) {
            return dwordValue(control.value());
        } else if constexpr (std::is_same_v<C, CheckBox>) {
            return dwordValue(control.checked ? 1 : 0);
        } else if (info.storedAsInteger) {
            static_assert(std::is_same_v<C, EditField>);
            return dwordValue(parseInt32OrThrow(control.text));
        } else {
            return textValue(control.text);
        }
    });
}

}  // namespace

void LoadSettings(Setup& setup, KeyStore& store) {
    const std::unique_ptr<Key> key = openKeyPath(store, kStoreKeyPath, KeyAccess::load);
    if (!key) {
        return;
    }
    // A value that cannot be read must not cost the values after it: they are loaded all the
    // same, and the box names the first that failed.
    std::optional<Error> firstFailure;
    for (const SetupValueInfo& info : kStoredSettings) {
        try {
            if (const std::optional<StoredValue> stored = key->query(info.storedName)) {
                load(setup, info, *stored);
            }
        } catch (const Error& failure) {
            if (!firstFailure) {
                firstFailure = failure;
            }
        }
    }
    if (firstFailure) {
        throw *firstFailure;
    }
}

void SaveSettings(const Setup& setup, KeyStore& store) {
    std::unique_ptr<Key> key;
    try {
        key = openKeyPath(store, kStoreKeyPath, KeyAccess::save);
    } catch (const Error& failure) {
        throw StoreFailure(failure.what());
    }
    for (const SetupValueInfo& info : kStoredSettings) {
        // A port text that is no integer fails here, before the store is touched.
        const StoredValue value = storedForm(setup, info);
        try {
            key->set(info.storedName, value);
        } catch (const StoreUnavailable& unavailable) {
            throw StoreFailure("Fehler beim Setzen der Daten für " + quoted(info.storedName) +
                               ": " + unavailable.what());
        } catch (const Error& failure) {
            throw StoreFailure(failure.what());
        }
    }
}

}  // namespace rimglow::setup
