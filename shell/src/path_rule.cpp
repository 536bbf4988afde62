#include "shell/src/path_rule.h"

#include <algorithm>
#include <vector>

#include "shell/src/text.h"

namespace ruvo {
namespace {

std::vector<std::string_view> components(std::string_view path, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of(separators, start), path.size());
        const auto part = path.substr(start, end - start);
        if (!part.empty() && part != ".") out.push_back(part);
        start = end + 1;
    }
    return out;
}

// What follows the path's prefix: no ".." anywhere, and a sheet's extension on the
// last component (a name whose only "." is its first character has no extension).
std::optional<std::string> parts_error(const std::vector<std::string_view>& parts) {
    if (std::find(parts.begin(), parts.end(), "..") != parts.end())
        return std::string(full_path_text);
    if (parts.empty()) return std::string(sheet_kind_text);
    const std::string_view name = parts.back();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(sheet_kind_text);
    const std::string extension = ascii_lower(name.substr(dot + 1));
    if (extension != "qib" && extension != "nalu") return std::string(sheet_kind_text);
    return std::nullopt;
}

bool is_windows_separator(char c) {
    return c == '\\' || c == '/';
}

// How many leading components form the prefix of an absolute Windows path (a drive,
// a share's server and name, a device or verbatim prefix); none when not absolute.
std::optional<std::size_t> windows_prefix_parts(std::string_view path) {
    if (path.starts_with("\\\\?\\")) return path.substr(4).starts_with("UNC\\") ? 4 : 2;
    if (path.size() >= 4 && is_windows_separator(path[0]) && is_windows_separator(path[1]) &&
        path[2] == '.' && is_windows_separator(path[3]))
        return 1;  // device namespace; its "." is no component
    if (path.size() >= 2 && is_windows_separator(path[0]) && is_windows_separator(path[1])) {
        // a network share: \\server\share, both names present
        const auto rest = path.substr(2);
        const std::size_t server_end = rest.find_first_of("\\/");
        if (server_end == 0 || server_end == std::string_view::npos) return std::nullopt;
        const auto share = rest.substr(server_end + 1);
        if (share.substr(0, share.find_first_of("\\/")).empty()) return std::nullopt;
        return 2;
    }
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && is_windows_separator(path[2]);
    if (drive) return 1;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> posix_path_rule_error(std::string_view path) {
    if (!path.starts_with('/')) return std::string(full_path_text);
    return parts_error(components(path, "/"));
}

std::optional<std::string> windows_path_rule_error(std::string_view path) {
    const auto prefix = windows_prefix_parts(path);
    if (!prefix) return std::string(full_path_text);
    // A verbatim path is taken literally: only "\" separates its parts.
    const bool verbatim = path.starts_with("\\\\?\\");
    auto parts = components(path, verbatim ? "\\" : "\\/");
    // A ".." among the prefix's own names (a share called "..") climbs out as surely
    // as one after it.
    if (std::find(parts.begin(), parts.end(), "..") != parts.end())
        return std::string(full_path_text);
    parts.erase(parts.begin(),
                parts.begin() + static_cast<std::ptrdiff_t>(std::min(*prefix, parts.size())));
    return parts_error(parts);
}

std::string exact_grant_key(std::string_view path) {
    return std::string(path);
}

}  // namespace ruvo
