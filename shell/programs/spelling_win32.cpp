#include "platform/platform.h"
#include "shell/programs/spelling.h"

namespace ruvo {

// The person's own language ("en-GB"); the web view brings its dictionaries.
std::vector<std::string> spelling_languages() {
    const std::vector<std::string> languages = platform::person_languages();
    if (!languages.empty()) return {languages.front()};
    return {"en-GB"};
}

}  // namespace ruvo
