/*
 * Collects the arguments after the program's name, each passed through to_valid_utf8 first.
 */
#include "startup.h"
#include "text.h"

namespace ruvo {

std::vector<std::string> command_line_args(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(to_valid_utf8(argv[i]));
    return args;
}

}  // namespace ruvo
