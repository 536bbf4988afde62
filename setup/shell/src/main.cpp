// ruvo-setup: installs, updates and removes Quib Ruvo for one user.
#include <string>
#include <vector>

#include "platform_paths.h"
#include "startup.h"

#ifdef _WIN32
namespace ruvo {
// The editor shell's reading of the arguments as UTF-8 from Windows' own wide command
// line (argv holds them in the ANSI code page); its header shares its name with this
// program's startup.h.
std::vector<std::string> command_line_args(int argc, char** argv);
}  // namespace ruvo
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    const std::vector<std::string> args = ruvo::command_line_args(argc, argv);
#else
    // Passed on byte for byte in the hand-over, so never repaired.
    const std::vector<std::string> args(argv + 1, argv + argc);
#endif
    return ruvo::setup::setup_main(ruvo::setup::own_program_path(), args);
}
