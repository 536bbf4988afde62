#include "shell/src/command_line.h"

namespace ruvo {

std::vector<std::string> command_line_args(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);  // the file's name as the system has it: bytes
    return args;
}

}  // namespace ruvo
