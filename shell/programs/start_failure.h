// Tells the person that the editor could not start, and why, where they will see it.
#pragma once

#include <string>

namespace ruvo {

// `text` is the whole sentence; returns once the person has read it.
void say_start_failure(const std::string& text);

}  // namespace ruvo
