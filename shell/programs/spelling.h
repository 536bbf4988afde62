// The spelling dictionaries the editor's web view checks with: the person's language.
#pragma once

#include <string>
#include <vector>

namespace ruvo {

// First choice first; never empty.
std::vector<std::string> spelling_languages();

}  // namespace ruvo
