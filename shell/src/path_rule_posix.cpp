/*
 * Binds the platform's path rule and grant key to their POSIX forms.
 */
#include "shell/src/path_rule.h"

namespace ruvo {

std::optional<std::string> path_rule_error(std::string_view path) {
    return posix_path_rule_error(path);
}

std::string grant_key(std::string_view path) {
    return exact_grant_key(path);
}

}  // namespace ruvo
