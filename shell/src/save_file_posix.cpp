#include "save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "command.h"
#include "text.h"
#include "unique_fd.h"

namespace ruvo {
namespace {

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes every byte, resuming after interrupted and partial writes; errno on failure.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// What the replaced file keeps of the one it replaces: who may read and write it.
struct Access {
    mode_t mode;
    gid_t group;
};

// Gives the new copy the target's access. The copy is made in the saver's own group,
// so the target's group is set again; when the saver may not give that group, the
// group's bits are cleared, so that no other group gains what the target's had.
// fchmod is not narrowed by the umask, so a 0600 sheet stays 0600 and a shared 0664 one
// stays shared. Some file systems cannot keep owners or modes; that is no failure.
void keep_access(int fd, const Access& access) {
    mode_t mode = access.mode;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_gid != access.group &&
        ::fchown(fd, static_cast<uid_t>(-1), access.group) != 0)
        mode &= ~static_cast<mode_t>(S_IRWXG);
    (void)::fchmod(fd, mode);
}

// Creates the saving copy with the bytes, flushed to the disk; on failure, removes
// what it created. A copy left by an earlier save is removed first and the new one
// made exclusively, so a file or link someone else placed under that name is never
// written through.
int write_saving_copy(const std::string& copy, std::span<const std::uint8_t> bytes,
                      std::optional<Access> access) {
    if (::unlink(copy.c_str()) != 0 && errno != ENOENT) return errno;
    UniqueFd fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return errno;
    if (access) keep_access(fd.get(), *access);
    int err = write_all(fd.get(), bytes);
    if (!err && ::fsync(fd.get()) != 0) err = errno;
    if (!err && ::close(fd.release()) != 0) err = errno;
    if (err) {
        fd.reset();
        ::unlink(copy.c_str());
    }
    return err;
}

void flush_folder(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems refuse to flush a folder; the rename has happened regardless.
    if (dir) (void)::fsync(dir.get());
}

}  // namespace

std::string follow_final_links(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0) return current;
        link.resize(static_cast<std::size_t>(n));
        current = link.starts_with('/') ? link : folder_of(current) + "/" + link;
    }
    return current;
}

SaveOutcome save_file(const std::string& target, std::span<const std::uint8_t> bytes) {
    const std::string file = follow_final_links(target);
    const std::string copy = file + std::string(saving_suffix);

    std::optional<Access> access;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        access = Access{static_cast<mode_t>(st.st_mode & 07777), st.st_gid};

    if (int err = write_saving_copy(copy, bytes, access)) {
        return {false, os_error_text(err), std::nullopt};
    }
    if (::rename(copy.c_str(), file.c_str()) != 0) {
        return {false, os_error_text(errno), copy};
    }
    flush_folder(folder_of(file));
    return {true, {}, std::nullopt};
}

void save_own_file(const std::string& target, std::span<const std::uint8_t> bytes) {
    SaveOutcome outcome = save_file(target, bytes);
    if (outcome.ok) return;
    if (outcome.kept) ::unlink(outcome.kept->c_str());
    throw CommandError(outcome.message);
}

}  // namespace ruvo
