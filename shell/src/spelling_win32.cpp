#include <windows.h>

#include "spelling.h"
#include "wide_text.h"

namespace ruvo {

// The person's own language ("en-GB"); the web view brings its dictionaries.
std::vector<std::string> spelling_languages() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 1) return {narrow(name)};
    return {"en-GB"};
}

}  // namespace ruvo
