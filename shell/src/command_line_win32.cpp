/*
 * Splits the process's wide command line and returns the arguments after the program's path as
 * narrowed text, or none if splitting fails.
 */
#include <windows.h>
#include <shellapi.h>

#include "shell/src/command_line.h"
#include "shell/src/wide_text.h"

namespace ruvo {

std::vector<std::string> command_line_args(int, char**) {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (!argv) return args;
    for (int i = 1; i < count; ++i)
        args.push_back(narrow(argv[i]));
    ::LocalFree(argv);
    return args;
}

}  // namespace ruvo
