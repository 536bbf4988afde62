// The types the single instance passes between start-up and its server: who a user is
// (native_handle.h), the first instance's listening end and one connected client.
#pragma once

#include <string>

#include "shell/src/native_handle.h"

namespace ruvo {

// The listening end, and the name the server makes the next pipe instances under where
// the system needs one made for each client (a socket listens on, and needs none).
struct Listener {
    OwnedHandle instance;
    std::string name;
    explicit operator bool() const { return static_cast<bool>(instance); }
};
using Connection = OwnedHandle;

}  // namespace ruvo
