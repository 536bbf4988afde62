// The program's own command line, read the same way by every program built here.
#pragma once

#include <string>
#include <vector>

namespace ruvo {

// The arguments after the program's path, each as text, passed on byte for byte (a
// file's name as the system has it). Windows reads the process's own wide command line
// and ignores argv, which holds it in the ANSI code page.
std::vector<std::string> command_line_args(int argc, char** argv);

}  // namespace ruvo
