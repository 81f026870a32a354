#pragma once

// Moved to common/posix/unique_fd.h; kept for the store file's code, which includes it by this
// name. Remove once nothing does.
#include "common/posix/unique_fd.h"

namespace rimglow::platform {
using rimglow::UniqueFd;
}  // namespace rimglow::platform
