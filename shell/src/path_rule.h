// The path rule: which path texts the shell will serve at all, before any grant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ruvo {

inline constexpr std::string_view full_path_text = "Quib Ruvo only opens a file by its full path.";
inline constexpr std::string_view sheet_kind_text = "Quib Ruvo only opens .qib and .nalu files.";

// This platform's rule: an absolute POSIX path with no ".." component whose file name
// ends ".qib" or ".nalu" in any case. None when the path passes, else the sentence.
std::optional<std::string> path_rule_error(std::string_view path);

// The same rule with Windows' meaning of a full path (a drive letter and a separator,
// a network share, or a device or verbatim prefix), for the Windows build.
std::optional<std::string> windows_path_rule_error(std::string_view path);

// The key a path is granted under. File names here are case-sensitive, so the key is
// the path's text itself: two paths differing in letter case are two files. (The
// Windows build keys with windows_grant_key, windows_grant_key.h.)
std::string grant_key(std::string_view path);

}  // namespace ruvo
