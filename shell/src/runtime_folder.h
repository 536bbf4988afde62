// The login's private runtime folder, where names that must not be taken by another user
// (the single instance's socket, the installer's lock) are kept.
#pragma once

#include <optional>
#include <string>

namespace ruvo {

// $XDG_RUNTIME_DIR when it is a full path to a folder of this user's that no one else
// can enter; none otherwise (then only names with no owner are left).
std::optional<std::string> private_runtime_folder();

}  // namespace ruvo
