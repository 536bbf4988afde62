#include "shell/src/file_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <deque>

#include "shell/src/locate_posix.h"
#include "shell/src/opened_file.h"
#include "shell/src/text.h"

namespace ruvo {
namespace {

// As many links as the system itself follows in one path.
constexpr int link_hops_limit = 40;

std::deque<std::string> names_of(std::string_view path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const auto name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.emplace_back(name);
        start = end + 1;
    }
    return names;
}

std::string folder_text_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

UniqueFd open_handle(int folder, const char* name) {
    return UniqueFd(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

struct stat stat_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw SystemError(errno);
    return st;
}

// The system's own rule for links in shared sticky folders, made stricter and applied
// everywhere: a link is followed when the person or the system made it, or when no one
// else can write to the folder it is in (so no one else can have put it there).
bool trusted_link(const struct stat& link, const struct stat& folder) {
    const uid_t me = ::geteuid();
    if (link.st_uid == me || link.st_uid == 0) return true;
    const bool folder_ours = folder.st_uid == me || folder.st_uid == 0;
    return folder_ours && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string link_text(int link_fd) {
    std::string text(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(link_fd, "", text.data(), text.size());
        if (n < 0) throw SystemError(errno);
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

}  // namespace

Located locate(const std::string& path, UntrustedLastLink last) {
    if (!path.starts_with('/')) throw SystemError(ENOENT);
    std::deque<std::string> names = names_of(path);
    if (names.empty()) throw SystemError(EISDIR);
    UniqueFd folder = open_handle(AT_FDCWD, "/");
    if (!folder) throw SystemError(errno);
    std::string shown = path;
    int hops = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        const bool is_last = names.empty();
        UniqueFd handle = open_handle(folder.get(), name.c_str());
        if (!handle) {
            if (is_last && errno == ENOENT) return {std::move(folder), name, shown, false, {}};
            throw SystemError(errno);
        }
        const struct stat st = stat_of(handle.get());
        if (S_ISLNK(st.st_mode)) {
            if (!trusted_link(st, stat_of(folder.get()))) {
                if (is_last && last == UntrustedLastLink::take_itself)
                    return {std::move(folder), name, shown, true, st};
                throw SystemError(untrusted_link_text);
            }
            if (++hops > link_hops_limit) throw SystemError(ELOOP);
            const std::string target = link_text(handle.get());
            if (target.empty()) throw SystemError(ENOENT);
            if (is_last) shown = target.starts_with('/') ? target : folder_text_of(shown) + "/" + target;
            if (target.starts_with('/')) {
                folder = open_handle(AT_FDCWD, "/");
                if (!folder) throw SystemError(errno);
            }
            const std::deque<std::string> more = names_of(target);
            if (more.empty() && is_last) throw SystemError(EISDIR);  // "/" or "." names no file
            names.insert(names.begin(), more.begin(), more.end());
            continue;
        }
        if (is_last && name == "..") throw SystemError(EISDIR);
        if (is_last) return {std::move(folder), name, shown, true, st};
        if (!S_ISDIR(st.st_mode)) throw SystemError(ENOTDIR);
        folder = std::move(handle);
    }
    throw SystemError(EISDIR);  // the path ended in ".." inside a link
}

OpenedFile open_ordinary_file(const std::string& path, std::uint64_t limit) {
    const Located at = locate(path, UntrustedLastLink::refuse);
    if (!at.exists) throw SystemError(ENOENT);
    // Refused before opening: opening a device can already do something.
    if (S_ISDIR(at.entry.st_mode)) throw SystemError(EISDIR);
    if (!S_ISREG(at.entry.st_mode)) throw SystemError(not_ordinary_text);
    // Not waiting, in case a pipe took the file's place since it was looked at.
    UniqueFd fd(::openat(at.folder.get(), at.name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        // A link put in the file's place since it was looked at.
        if (errno == ELOOP) throw SystemError(untrusted_link_text);
        throw SystemError(errno);
    }
    const struct stat st = stat_of(fd.get());
    if (S_ISDIR(st.st_mode)) throw SystemError(EISDIR);
    if (!S_ISREG(st.st_mode)) throw SystemError(not_ordinary_text);
    if (static_cast<std::uint64_t>(st.st_size) > limit) throw SystemError(too_large_text);
    return {std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

std::size_t read_some(const OpenedFile& file, std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(file.handle.get(), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw SystemError(errno);
    }
}

}  // namespace ruvo
