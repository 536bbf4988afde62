// Following a path name by name, trusting only the links file_access.h describes: this
// system's alone, shared by its reading and its saving.
#pragma once

#include <sys/stat.h>

#include <string>

#include "shell/src/unique_fd.h"

namespace ruvo {

// What to do when the path's last name is a link that is not to be trusted.
enum class UntrustedLastLink {
    refuse,      // reading: never through it
    take_itself  // saving: the link itself is what gets replaced
};

// Where a path leads once the trusted links on the way are followed.
struct Located {
    UniqueFd folder;            // the folder holding the file (a path-only handle)
    std::string name;           // the file's name in that folder
    std::string shown;          // the file's path as text, for messages
    bool exists = false;        // whether that name is there now
    struct stat entry {};       // what the name is, not followed, when it exists
};

// Follows `path` (absolute) name by name; throws SystemError. A missing last name is no
// failure: a save creates it.
Located locate(const std::string& path, UntrustedLastLink last);

}  // namespace ruvo
