// The one way a native unit fails: a failure of the system's own, carrying its number
// (errno here, GetLastError's on Windows) and its sentence, or a sentence of our own
// with no number. It is a CommandError, so a command that meets one fails with that
// sentence.
#pragma once

#include <string_view>

#include "shell/src/command.h"

namespace ruvo {

class SystemError : public CommandError {
  public:
    // The system's failure `code`, told by os_error_text.
    explicit SystemError(int code);
    // The same failure met on `about` (a path, a step): "about: the system's sentence".
    SystemError(int code, std::string_view about);
    explicit SystemError(std::string_view text);
    // The system's number; 0 for a sentence of our own.
    int code() const { return code_; }
    // Whether the file, or a folder, drive or share on its way, is not there.
    bool not_found() const;

  private:
    int code_ = 0;
};

}  // namespace ruvo
