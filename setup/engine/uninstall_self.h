// Where the uninstaller works from. A program's own file must go with the install, but
// only Linux lets a running program delete it: on Windows the uninstaller copies itself
// to the temporary folder, starts the copy to do the work and ends at once, and the
// copy's file goes when the copy ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo::setup {

// Given to a copy that is to tell the person how the removal ended (they were asked).
inline constexpr std::string_view asked_switch = "/ASKED";

// The install folder to remove, when this process is the one to do it; none when it has
// handed the work to a copy of itself and should end, the copy telling the person how it
// ended when `tell`. `args` are the program's own. Throws std::runtime_error when the work
// can be neither done here nor handed on.
std::optional<std::string> take_over_removal(const std::vector<std::string>& args, bool tell);

}  // namespace ruvo::setup
