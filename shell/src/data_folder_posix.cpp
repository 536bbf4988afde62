/*
 * Works out where the shell's folder belongs and creates it on request. The path comes from the
 * environment or, failing that, the user database. Creating the recovery folder goes through
 * data_folder first, so its parent is made private before it.
 */
#include "shell/src/data_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "shell/src/system_error.h"

namespace ruvo {
namespace {

std::string config_home() {
    // A relative or empty value is passed over, so the folder never depends on the working
    // directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.config";
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r can return 0 with no entry found, so the pointer is tested as well.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return std::string(found->pw_dir) + "/.config";
    throw SystemError("Quib Ruvo could not find the folder for its own files.");
}

// Makes `folder` (its parents as the system makes them), the folder itself private:
// it holds copies of the person's sheets.
void make_private_folder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
    if (ec) throw SystemError(ec.value());
    // EEXIST also comes back when a plain file has the name, so the stat below decides whether it
    // is a folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw SystemError(errno);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) throw SystemError(errno);
    if (!S_ISDIR(st.st_mode)) throw SystemError(ENOTDIR);
}

}  // namespace

std::string data_folder_path() {
    return config_home() + "/" + std::string(shell_identifier);
}

std::string data_folder() {
    std::string folder = data_folder_path();
    make_private_folder(folder);
    return folder;
}

std::string recovery_folder() {
    std::string folder = data_folder() + "/recovery";
    make_private_folder(folder);
    return folder;
}

}  // namespace ruvo
