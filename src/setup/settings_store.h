#pragma once

#include "common/error.h"
#include "setup/key_store.h"
#include "setup/setup_values.h"

namespace rimglow::setup {

// A save that failed in the store itself: its place, its access rights, the disk, the registry.
// Nothing in the setup window can mend such a failure; a setup value that cannot be stored (a
// port text that is no integer) raises a plain rimglow::Error instead.
class StoreFailure : public Error {
  public:
    using Error::Error;
};

// Reads the stored setup (the eighteen stored values of the setup value table) into the setup
// values, each through its control's own rules: clamped into range, and a track bar or spin edit
// whose value really changes runs its change handler, as if the user had set it. A value the
// store does not hold leaves its control alone.
//
// A value that cannot be read (a wrong type, data that does not fit) leaves its control alone
// too, and the load goes on with the next, so that every valid stored value reaches the window
// and the next save writes it back unchanged. Once all eighteen have been handled, the first
// value that could not be read raises its rimglow::Error.
// A key that cannot be opened makes the load do nothing.
void LoadSettings(Setup& setup, KeyStore& store);

// Writes the eighteen stored values in their order. The first failure ends the save there:
// the values before it have been written, the rest keep their former stored contents. A
// failure of the store (a key that cannot be created or opened, a value that cannot be
// written) raises StoreFailure with the designed text followed by where and why; a port text
// that is no integer raises rimglow::Error.
void SaveSettings(const Setup& setup, KeyStore& store);

}  // namespace rimglow::setup
