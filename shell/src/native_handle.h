// The system's own kinds of handle, user and process, named once so that shared headers
// and their callers never ask which system they are built for.
#pragma once

#include <cstdint>
#include <vector>

#ifdef _WIN32
#include "shell/src/unique_handle.h"
#else
#include <sys/types.h>

#include "shell/src/unique_fd.h"
#endif

namespace ruvo {

#ifdef _WIN32
// A handle closed on the way out, and one borrowed from its owner.
using OwnedHandle = UniqueHandle;
using RawHandle = void*;
// The raw bytes of the user's security identifier.
using UserId = std::vector<std::uint8_t>;
using ProcessId = unsigned long;
inline constexpr ProcessId no_process_id = 0;
#else
using OwnedHandle = UniqueFd;
using RawHandle = int;
using UserId = uid_t;
using ProcessId = pid_t;
inline constexpr ProcessId no_process_id = -1;
#endif

}  // namespace ruvo
