/*
 * Binds the platform's path rule and grant key to their Windows forms.
 */
#include "shell/src/path_rule.h"
#include "shell/src/windows_grant_key.h"

namespace ruvo {

std::optional<std::string> path_rule_error(std::string_view path) {
    return windows_path_rule_error(path);
}

std::string grant_key(std::string_view path) {
    return windows_grant_key(path);
}

}  // namespace ruvo
