#pragma once

#include "setup/key_store.h"
#include "setup/setup_values.h"

namespace rimglow::setup {

// Reads the stored setup (the eighteen stored values of the setup value table) into the setup
// values, each through its control's own rules: clamped into range, and a track bar or spin edit
// whose value really changes runs its change handler, as if the user had set it. A value the
// store does not hold leaves its control alone. The first value that cannot be read raises
// rimglow::Error and ends the load there: the values before it keep what was loaded.
// A key that cannot be opened makes the load do nothing.
void LoadSettings(Setup& setup, KeyStore& store);

// Writes the eighteen stored values in their order. The first failure raises rimglow::Error
// and ends the save there: the values before it have been written, the rest keep their
// former stored contents. A key that cannot be opened makes the save do nothing.
void SaveSettings(const Setup& setup, KeyStore& store);

}  // namespace rimglow::setup
