#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "setup/shell/src/facts.h"
#include "setup/shell/src/facts_posix.h"
#include "shell/src/unique_fd.h"

namespace ruvo::setup {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

std::optional<std::string> read_link(const std::string& path) {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long path without saying so, so a full buffer may hold only part of one and
    // is refused.
    if (n < 0 || static_cast<std::size_t>(n) == buffer.size()) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    // A program whose file was replaced or removed while it runs still runs from there.
    constexpr std::string_view deleted = " (deleted)";
    // "/opt/ruvo/app (deleted)" becomes "/opt/ruvo/app", which still matches by name and folder.
    if (buffer.ends_with(deleted)) buffer.resize(buffer.size() - deleted.size());
    return buffer;
}

bool is_number(const char* name) {
    if (!*name) return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

}  // namespace

char process_state(const std::string& base) {
    // Read by the system's own calls: a stream's reading throws when the read fails, and
    // it does when the process ends meanwhile.
    const UniqueFd file(::open((base + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return '?';
    std::string text;
    char piece[512];
    for (;;) {
        const ssize_t n = ::read(file.get(), piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return '?';
        if (n == 0) break;
        text.append(piece, static_cast<std::size_t>(n));
    }
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool webview2_present() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as unset; either display system will do.
    if (!(x11 && *x11) && !(wayland && *wayland)) return false;
    void* library = ::dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library) return false;
    ::dlclose(library);
    return true;
}

bool running_from(std::string_view name, std::string_view folder) {
    const std::string want = unicode_lower(name);
    const std::string prefix = unicode_lower(folder);
    const Dir proc(::opendir("/proc"));
    if (!proc) return false;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!is_number(entry->d_name)) continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        // Only the person's own: another user's copy of the editor, or any program of
        // theirs given its name, holds none of the person's files and must not stop an
        // install, an update or a removal.
        struct stat owner {};
        if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != ::getuid()) continue;
        const auto image = read_link(base + "/exe");
        if (image) {
            const std::size_t slash = image->rfind('/');
            const std::string file = slash == std::string::npos ? *image : image->substr(slash + 1);
            if (unicode_lower(file) != want) continue;
            if (unicode_lower(*image).starts_with(prefix)) return true;
            continue;
        }
        // An ended process not yet waited for has no image either, but it runs nothing and
        // holds no file: where no one waits for orphans, such a one stays for good and
        // would otherwise stop every later install.
        if (const char state = process_state(base); state == 'Z' || state == 'X') continue;
        // No image path to ask (one we may not look into): its short name, as the system
        // keeps it, must serve; such a one counts as running.
        std::ifstream comm_file(base + "/comm");
        std::string comm;
        if (!std::getline(comm_file, comm) || comm.empty()) continue;
        if (unicode_lower(comm) == want.substr(0, comm.size()) &&
            (comm.size() == want.size() || comm.size() == 15))
            return true;
    }
    return false;
}

FolderCount count_files(const std::string& folder) {
    FolderCount count;
    // Folders still to be read wait on this list instead of in nested calls, so a deep tree costs
    // no call stack and one directory is open at a time.
    std::vector<std::string> stack{folder};
    while (!stack.empty()) {
        const std::string path = std::move(stack.back());
        stack.pop_back();
        const Dir dir(::opendir(path.c_str()));
        if (!dir) continue;
        const int fd = ::dirfd(dir.get());
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st{};
            // Not following links keeps the walk inside the folder and out of loops: a link to a
            // folder counts as one file with the link's own size.
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                stack.push_back(path + "/" + std::string(name));
            } else {
                count.bytes += static_cast<std::uint64_t>(st.st_size);
                count.files += 1;
            }
        }
    }
    return count;
}

std::optional<std::uint64_t> free_bytes(const std::string& folder) {
    struct statvfs st{};
    if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
    // 4096 give 4096000 bytes. The cast comes first so the product is computed in 64 bits.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace ruvo::setup
