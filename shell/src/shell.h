// The state the shell keeps for the life of the process, reached by every command.
#pragma once

#include <string>

#include "shell/src/grants.h"
#include "shell/src/link_opener.h"

namespace ruvo {

struct Shell {
    Granted granted;
    Startup startup;
    // The program that opens web and mail links in the person's own programs.
    std::string link_opener{default_link_opener};
};

}  // namespace ruvo
