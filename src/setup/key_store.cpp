#include "setup/key_store.h"

#include <string>

#include "common/error.h"

namespace rimglow::setup {

std::unique_ptr<Key> openKeyPath(KeyStore& store, std::span<const std::string_view> path,
                                 KeyAccess access) {
    if (path.empty()) {
        return nullptr;
    }
    // A level that cannot be opened: silence for a load, the level and its cause for a save.
    const auto open = [access](std::string_view level, const auto& opening) {
        try {
            return opening();
        } catch (const StoreUnavailable& unavailable) {
            if (access == KeyAccess::load) {
                return std::unique_ptr<Key>();
            }
            throw StoreUnavailable("Öffnen von Schlüssel " + std::string(level) +
                                   " misslungen: " + unavailable.what());
        }
    };
    std::unique_ptr<Key> key =
        open(path.front(), [&store, &path] { return store.openUserKey(path.front()); });
    for (const std::string_view level : path.subspan(1)) {
        if (!key) {
            return nullptr;
        }
        // The existence test comes first so that a level that cannot be created is told
        // apart (an error) from one that exists but cannot be opened (silence when loading).
        if (!key->hasSubkey(level)) {
            try {
                key->createSubkey(level);
            } catch (const StoreUnavailable& unavailable) {
                throw StoreUnavailable("Erzeugung von Schlüssel " + std::string(level) +
                                       " misslungen: " + unavailable.what());
            }
        }
        key = open(level, [&key, level] { return key->openSubkey(level); });
    }
    return key;
}

}  // namespace rimglow::setup
