#include "setup/key_store.h"

#include <string>

#include "common/error.h"

namespace rimglow::setup {

std::unique_ptr<Key> openKeyPath(KeyStore& store, std::span<const std::string_view> path) {
    if (path.empty()) {
        return nullptr;
    }
    std::unique_ptr<Key> key = store.openUserKey(path.front());
    for (const std::string_view level : path.subspan(1)) {
        if (!key) {
            return nullptr;
        }
        // The existence test comes first so that a level that cannot be created is told
        // apart (an error) from one that exists but cannot be opened (silence).
        if (!key->hasSubkey(level) && !key->createSubkey(level)) {
            throw Error("Erzeugung von Schlüssel " + std::string(level) + " misslungen");
        }
        key = key->openSubkey(level);
    }
    return key;
}

}  // namespace rimglow::setup
