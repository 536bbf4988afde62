/*
 * Builds an error's sentence from a system number, a number with its subject, or plain text,
 * keeping the number for later tests.
 */
#include "shell/src/system_error.h"

#include <string>

#include "shell/src/file_system.h"
#include "shell/src/text.h"

namespace ruvo {

SystemError::SystemError(int code) : CommandError(os_error_text(code)), code_(code) {}

SystemError::SystemError(int code, std::string_view about)
    : CommandError(std::string(about) + ": " + os_error_text(code)), code_(code) {}

SystemError::SystemError(std::string_view text) : CommandError(std::string(text)) {}

bool SystemError::not_found() const {
    // Zero marks an error made from text alone, so it never counts as not found.
    return code_ != 0 && is_not_found(code_);
}

}  // namespace ruvo
