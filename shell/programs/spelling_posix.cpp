#include <filesystem>

#include "platform/platform.h"
#include "shell/programs/spelling.h"

namespace ruvo {

// The person's language when a dictionary for it is installed, else British English.
std::vector<std::string> spelling_languages() {
    for (std::string language : platform::person_languages()) {
        language = language.substr(0, language.find_first_of(".@"));
        if (language == "C" || language == "POSIX" || language.size() < 2) continue;
        for (const char* folder : {"/usr/share/hunspell/", "/usr/share/myspell/"})
            if (std::filesystem::exists(std::string(folder) + language + ".dic")) return {language};
    }
    return {"en_GB"};
}

}  // namespace ruvo
