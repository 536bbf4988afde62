/*
 * Answers XDG_RUNTIME_DIR's folder only if it is private to this user.
 */
#include "shell/src/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace ruvo {

std::optional<std::string> private_runtime_folder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (!folder || folder[0] != '/') return std::nullopt;
    struct stat st {};
    // Mode 0700 passes; 0750 fails, since its group bits are set.
    if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return std::nullopt;
    return folder;
}

}  // namespace ruvo
