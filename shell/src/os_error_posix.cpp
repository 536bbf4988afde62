/*
 * Words an errno value as the C++ library's message with its number after it.
 */
#include <cerrno>
#include <system_error>

#include "shell/src/text.h"

namespace ruvo {

std::string os_error_text(int err) {
    return std::generic_category().message(err) + " (os error " + std::to_string(err) + ")";
}

int last_error() {
    return errno;
}

}  // namespace ruvo
