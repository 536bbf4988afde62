// The path rule: which path texts the shell will serve at all, before any grant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ruvo {

inline constexpr std::string_view full_path_text = "Quib Ruvo only opens a file by its full path.";
inline constexpr std::string_view sheet_kind_text = "Quib Ruvo only opens .qib and .nalu files.";

// This platform's rule: None when the path passes, else the sentence. (posix_ or
// windows_path_rule_error, for the platform the program is built for.)
std::optional<std::string> path_rule_error(std::string_view path);

// The rule for POSIX paths: an absolute path with no ".." component whose file name
// ends ".qib" or ".nalu" in any case.
std::optional<std::string> posix_path_rule_error(std::string_view path);

// The same rule with Windows' meaning of a full path (a drive letter and a separator,
// a network share, or a device or verbatim prefix).
std::optional<std::string> windows_path_rule_error(std::string_view path);

// The key a path is granted under on this platform: exact_grant_key where file names
// are case-sensitive, windows_grant_key (windows_grant_key.h) on Windows.
std::string grant_key(std::string_view path);

// The path's bytes themselves: two paths differing in letter case, or in a byte that
// is not UTF-8, are two files.
std::string exact_grant_key(std::string_view path);

}  // namespace ruvo
