// The types the single instance passes between start-up and its server: who a user is,
// the first instance's listening end and one connected client, per platform.
#pragma once

#ifdef _WIN32
#include <cstdint>
#include <string>
#include <vector>

#include "unique_handle.h"
#else
#include <sys/types.h>

#include "unique_fd.h"
#endif

namespace ruvo {

#ifdef _WIN32
// The raw bytes of the user's security identifier.
using UserId = std::vector<std::uint8_t>;
// A pipe instance, and the name the server makes the next instances under.
struct Listener {
    UniqueHandle instance;
    std::string name;
    explicit operator bool() const { return static_cast<bool>(instance); }
};
using Connection = UniqueHandle;
#else
using UserId = uid_t;
using Listener = UniqueFd;
using Connection = UniqueFd;
#endif

}  // namespace ruvo
