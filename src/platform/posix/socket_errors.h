#pragma once

#include "common/error.h"

namespace rimglow::platform {

// The Windows socket code that stands for a POSIX errno value; 0 when there is none.
int wsaCodeForErrno(int err);

// The socket error for a failed socket call: the Windows code and text for err, or, for an
// errno without a counterpart, "System call failure" with the system's own description.
Error errnoSocketError(int err);

// The socket error for a failed host look-up: getaddrinfo's result, and errno as it stood
// right after the call (for EAI_SYSTEM).
Error addrInfoSocketError(int result, int err);

}  // namespace rimglow::platform
