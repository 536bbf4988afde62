/*
 * Turns an errno value into the C++ library's message, followed by the number.
 */
#include <system_error>

#include "text.h"

namespace ruvo {

std::string os_error_text(int err) {
    return std::generic_category().message(err) + " (os error " + std::to_string(err) + ")";
}

}  // namespace ruvo
