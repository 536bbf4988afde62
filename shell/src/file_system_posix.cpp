/*
 * Asks about paths, lists folders and removes files through POSIX calls, keeping no state between
 * calls.
 */
#include "shell/src/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "shell/src/system_error.h"
#include "shell/src/unique_fd.h"

namespace ruvo {
namespace {

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool is_not_found(int err) {
    // ENOTDIR counts too: if "/a/b" is a plain file, nothing can exist at "/a/b/c".
    return err == ENOENT || err == ENOTDIR;
}

bool path_exists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as absent, as does a path that
    // cannot be looked up.
    return ::stat(path.c_str(), &st) == 0;
}

bool is_existing_non_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<std::string> list_folder(const std::string& folder) {
    std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
    if (!dir) throw SystemError(errno);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        // This view points into storage the next readdir may overwrite, so the name is copied into
        // the list before going on.
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

std::optional<SystemError> remove_file(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return std::nullopt;
    return SystemError(errno);
}

}  // namespace ruvo
