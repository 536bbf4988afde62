#include "shell/src/save_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <thread>

#include "shell/src/command.h"
#include "shell/src/file_access.h"
#include "shell/src/locate_posix.h"
#include "shell/src/sha256.h"
#include "shell/src/system_error.h"
#include "shell/src/text.h"
#include "shell/src/unique_fd.h"

namespace ruvo {
namespace {

// Writes every byte, resuming after interrupted and partial writes; throws SystemError.
void write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno);
        }
        done += static_cast<std::size_t>(n);
    }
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

// The saving copy's name: the file's own with the suffix, shortened where that would
// pass the longest name a folder holds (else a sheet named near that limit could never
// be saved in place), then ending in part of a hash of the whole name, so that two such
// files' copies differ. Cut at a character's start: the name may be shown as text.
std::string saving_copy_name(const std::string& name) {
    std::string copy = name + std::string(saving_suffix);
    if (copy.size() <= NAME_MAX) return copy;
    const std::string tag = "~" + sha256_hex(name).substr(0, 16);
    std::size_t keep = NAME_MAX - saving_suffix.size() - tag.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return name.substr(0, keep) + tag + std::string(saving_suffix);
}

// The saving copy's name is the same for every save of a file, so two editors saving
// it at once would write over each other's copy, and one of them could answer "ok" for
// bytes that never landed. Each save therefore holds a lock on its copy from making it
// to the rename; a copy found under the name is cleared only by whoever holds its lock
// and still finds it under that name (its save is over, or its rename was refused).
// A save waits this long for another to finish.
constexpr auto other_save_wait = std::chrono::seconds(10);
constexpr std::string_view other_save_text = "Another save of this file is still under way.";

bool still_named(int folder, const std::string& name, int fd) {
    struct stat named {}, held {};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

void lock_waiting(int fd, std::chrono::steady_clock::time_point give_up) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
        if (errno == EINTR) continue;
        // A file system without locks: nothing better can be done there.
        if (errno != EWOULDBLOCK) return;
        if (std::chrono::steady_clock::now() >= give_up) throw SystemError(other_save_text);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// What stands under the copy's name, opened to be locked, without waiting on a pipe.
// What cannot be opened (a planted link, another user's file) is no save of ours: it is
// removed, and none is answered.
UniqueFd open_existing_copy(int folder, const std::string& name) {
    for (const int mode : {O_RDWR, O_RDONLY}) {
        UniqueFd fd(::openat(folder, name.c_str(),
                             mode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd || errno == ENOENT) return fd;
        if (errno != EACCES && errno != EPERM && errno != EISDIR) break;
    }
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) throw SystemError(errno);
    return {};
}

// The saving copy, made afresh, so that nothing someone else placed under that name is
// ever written through, and locked.
UniqueFd take_saving_copy(int folder, const std::string& name) {
    const auto give_up = std::chrono::steady_clock::now() + other_save_wait;
    for (;;) {
        UniqueFd fd(::openat(folder, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        const bool made = static_cast<bool>(fd);
        if (!made) {
            if (errno != EEXIST) throw SystemError(errno);
            fd = open_existing_copy(folder, name);
            if (!fd) continue;
        }
        lock_waiting(fd.get(), give_up);
        if (!still_named(folder, name, fd.get())) continue;  // renamed or cleared meanwhile
        if (made) return fd;
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) throw SystemError(errno);
        if (std::chrono::steady_clock::now() >= give_up) throw SystemError(other_save_text);
    }
}

// Fills the locked copy and flushes it to the disk; on failure, removes it.
void fill_saving_copy(int folder, const std::string& name, int fd,
                      std::span<const std::uint8_t> bytes, std::optional<Access> access) {
    if (access) keep_access(fd, *access);
    try {
        write_all(fd, bytes);
        if (::fsync(fd) != 0) throw SystemError(errno);
    } catch (const SystemError&) {
        ::unlinkat(folder, name.c_str(), 0);
        throw;
    }
}

void flush_folder(int folder) {
    UniqueFd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems refuse to flush a folder; the rename has happened regardless.
    if (dir) (void)::fsync(dir.get());
}

// The saving copy's path as text, beside the file's as the person's path names it.
std::string kept_path(const Located& at, const std::string& copy) {
    if (!at.shown.ends_with("/" + at.name)) return at.shown + std::string(saving_suffix);
    return at.shown.substr(0, at.shown.size() - at.name.size()) + copy;
}

}  // namespace

SaveOutcome save_file(const std::string& target, std::span<const std::uint8_t> bytes) {
    try {
        const Located at = locate(target, UntrustedLastLink::take_itself);
        const int folder = at.folder.get();
        const std::string copy = saving_copy_name(at.name);
        // A pipe, a device or a socket is never replaced: it is no sheet, and a link of the
        // person's own may lead to one, /dev/zero say, that a save by root would destroy.
        const mode_t kind = at.entry.st_mode & S_IFMT;
        if (at.exists && kind != S_IFREG && kind != S_IFLNK && kind != S_IFDIR)
            return {false, std::string(not_ordinary_text), std::nullopt};

        // Only who may read and write it: a set-user-id or set-group-id bit would make
        // the new file, perhaps of another owner or group, a program run as them.
        std::optional<Access> access;
        if (at.exists && S_ISREG(at.entry.st_mode))
            access = Access{static_cast<mode_t>(at.entry.st_mode & 0777), at.entry.st_gid};

        // Held until after the rename, which is what the lock guards.
        const UniqueFd held = take_saving_copy(folder, copy);
        fill_saving_copy(folder, copy, held.get(), bytes, access);
        if (::renameat(folder, copy.c_str(), folder, at.name.c_str()) != 0)
            return {false, os_error_text(errno), kept_path(at, copy)};
        flush_folder(folder);
        return {true, {}, std::nullopt};
    } catch (const SystemError& e) {
        return {false, e.what(), std::nullopt};
    }
}

}  // namespace ruvo
