// Starting the program that opens web and mail links in the person's own programs:
// directly, never through a command interpreter, and without waiting for it.
#pragma once

#include <string>
#include <string_view>

namespace ruvo {

// The system's opener ("xdg-open" here, "rundll32" with url.dll's handler on Windows).
extern const std::string_view default_link_opener;

// Starts `opener` on the address; throws SystemError when it cannot start.
void start_link_opener(const std::string& opener, const std::string& url);

}  // namespace ruvo
