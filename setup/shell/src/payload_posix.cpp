#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "setup/shell/src/payload.h"
#include "setup/shell/src/payload_io.h"
#include "shell/src/sha256.h"
#include "shell/src/text.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

namespace {

// The folder this user alone may enter, for files that will be run: the session's
// runtime folder when there is one, else the user's cache folder.
fs::path private_base() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') return run;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return cache;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".cache";
}

// Nobody but this user (or the system) may rename or replace what lies in the folder.
std::optional<SystemError> check_folder(const fs::path& folder, bool must_be_private) {
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) return SystemError(errno, folder.string());
    if (S_ISLNK(st.st_mode)) return SystemError(folder.string() + " is a link");
    if (!S_ISDIR(st.st_mode)) return SystemError(folder.string() + " is not a folder");
    if (st.st_uid != ::geteuid() && (must_be_private || st.st_uid != 0))
        return SystemError(folder.string() + " belongs to another user");
    if (must_be_private) {
        if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
            return SystemError(errno, folder.string());
    } else if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return SystemError(folder.string() + " may be changed by other users");
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> file_length(NativeFile fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

std::optional<std::size_t> read_some_at(NativeFile fd, std::uint64_t offset,
                                        std::span<std::uint8_t> into) {
    for (;;) {
        const ssize_t n = ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

std::optional<std::size_t> read_some(NativeFile fd, std::span<std::uint8_t> into) {
    for (;;) {
        const ssize_t n = ::read(fd, into.data(), into.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

bool write_all(NativeFile fd, std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::variant<std::string, SystemError> engine_path(const Payload& payload) {
    using Answer = std::variant<std::string, SystemError>;
    const std::string& version = payload.manifest.version;
    // The version names a folder: it must stay one folder inside ours.
    if (version.empty() || version == "." || version == ".." ||
        version.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return SystemError("the version \"" + version + "\" cannot name a folder");
    const fs::path base = private_base();
    if (auto fault = check_folder(base, false)) return std::move(*fault);
    const fs::path folder = base / "quib-ruvo-setup";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return SystemError(errno, folder.string());
    if (auto fault = check_folder(folder, true)) return std::move(*fault);
    return Answer(std::in_place_index<0>, (folder / version / "Ruvo-Engine").string());
}

std::variant<FileHandle, SystemError> open_for_reading(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return SystemError(errno);
    return fd;
}

std::variant<UniqueFd, SystemError> unpack_engine(NativeFile setup_fd, const Payload& payload,
                                                  const std::string& destination) {
    using Answer = std::variant<UniqueFd, SystemError>;
    const auto failed = [](std::string_view text) { return Answer(SystemError(text)); };
    const std::string expected = ascii_lower(payload.manifest.sha256);

    // A good copy from an earlier run is proved where it stands and kept. Opened without
    // waiting: a pipe put there would hold the open until someone wrote to it.
    if (UniqueFd existing(::open(destination.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        existing) {
        struct stat st{};
        if (::fstat(existing.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            Sha256 hash;
            std::uint8_t chunk[8192];
            bool whole = true;
            for (;;) {
                const ssize_t n = ::read(existing.get(), chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) whole = false;
                if (n <= 0) break;
                hash.update({chunk, static_cast<std::size_t>(n)});
            }
            if (whole && hash.hex_digest() == expected) return existing;
        }
    }

    std::error_code ec;
    const fs::path folder = fs::path(destination).parent_path();
    fs::create_directories(folder, ec);
    if (ec) return Answer(SystemError(ec.value()));
    ::chmod(folder.c_str(), 0700);
    if (::lseek(setup_fd, static_cast<off_t>(payload.offset), SEEK_SET) < 0)
        return Answer(SystemError(errno));
    // A fresh file each time: a copy still running from an earlier run, or a link left
    // in its place, is never written through.
    if (::unlink(destination.c_str()) != 0 && errno != ENOENT) return Answer(SystemError(errno));
    UniqueFd out(::open(destination.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!out) return Answer(SystemError(errno));

    auto copied = copy_engine_bytes(setup_fd, out.get(), payload.manifest.size);
    if (copied.index() == 1) return Answer(std::move(std::get<1>(copied)));
    if (std::get<0>(copied) != expected) {
        out.reset();
        ::unlink(destination.c_str());
        return failed(fingerprint_mismatch);
    }
    // The same file, opened again for reading through its descriptor rather than its
    // name; the writer is closed so that the file can be started.
    UniqueFd proved(::open(("/proc/self/fd/" + std::to_string(out.get())).c_str(),
                           O_RDONLY | O_CLOEXEC));
    if (!proved) return Answer(SystemError(errno));
    return proved;
}

}  // namespace ruvo::setup
