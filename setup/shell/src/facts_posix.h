// The reading of /proc that the facts of this system rest on.
#pragma once

#include <string>

namespace ruvo::setup {

// The one-letter state in /proc/PID/stat under `base` ("/proc/PID"), after the name in
// parentheses; '?' when it cannot be read, as when the process ends while it is read.
char process_state(const std::string& base);

}  // namespace ruvo::setup
