// The grant key of the Windows build, ready for its backend. Windows' file names ignore
// letter case, so the key folds it; this platform keys with grant_key (path_rule.h).
#pragma once

#include <string>
#include <string_view>

namespace ruvo {

// The path's text (bad parts as U+FFFD) lowered by the full Unicode mapping, final
// sigma included, with nothing else normalised: two paths differing only in letter
// case share it.
std::string windows_grant_key(std::string_view path);

}  // namespace ruvo
