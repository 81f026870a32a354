#pragma once

#include "setup/key_store.h"
#include "setup/setup_values.h"

namespace rimglow::setup {

// Reads the stored setup into the values (clamped through their own rules, so change
// handlers run as if the user had set them). Errors are raised as rimglow::Error.
void LoadSettings(Setup& setup, KeyStore& store);

// Writes the eighteen stored values. Errors are raised as rimglow::Error; the values before
// the failing one have been written.
void SaveSettings(const Setup& setup, KeyStore& store);

}  // namespace rimglow::setup
