#include <cstdio>

#include "shell/programs/start_failure.h"

namespace ruvo {

// The program is started from a terminal or a desktop that logs its errors.
void say_start_failure(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace ruvo
