#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "payload.h"
#include "sha256.h"
#include "text.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

namespace {

// Reads exactly `size` bytes at `offset`; false on a failure or a short file.
bool read_exactly(int fd, std::uint64_t offset, std::string& out, std::size_t size) {
    out.assign(size, '\0');
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The folder this user alone may enter, for files that will be run: the session's
// runtime folder when there is one, else the user's cache folder.
fs::path private_base() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') return run;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return cache;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".cache";
}

// Nobody but this user (or the system) may rename or replace what lies in the folder.
std::string check_folder(const fs::path& folder, bool must_be_private) {
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) return folder.string() + ": " + os_error_text(errno);
    if (S_ISLNK(st.st_mode)) return folder.string() + " is a link";
    if (!S_ISDIR(st.st_mode)) return folder.string() + " is not a folder";
    if (st.st_uid != ::geteuid() && (must_be_private || st.st_uid != 0))
        return folder.string() + " belongs to another user";
    if (must_be_private) {
        if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
            return folder.string() + ": " + os_error_text(errno);
    } else if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return folder.string() + " may be changed by other users";
    }
    return {};
}

}  // namespace

std::optional<std::uint64_t> file_length(NativeFile fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

std::optional<std::string> read_at(NativeFile fd, std::uint64_t offset, std::size_t size) {
    std::string out;
    if (!read_exactly(fd, offset, out, size)) return std::nullopt;
    return out;
}

std::variant<std::string, std::string> engine_path(const Payload& payload) {
    using Answer = std::variant<std::string, std::string>;
    const std::string& version = payload.manifest.version;
    // The version names a folder: it must stay one folder inside ours.
    if (version.empty() || version == "." || version == ".." ||
        version.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return Answer(std::in_place_index<1>, "the version \"" + version + "\" cannot name a folder");
    const fs::path base = private_base();
    if (auto fault = check_folder(base, false); !fault.empty())
        return Answer(std::in_place_index<1>, fault);
    const fs::path folder = base / "quib-ruvo-setup";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Answer(std::in_place_index<1>, folder.string() + ": " + os_error_text(errno));
    if (auto fault = check_folder(folder, true); !fault.empty())
        return Answer(std::in_place_index<1>, fault);
    return Answer(std::in_place_index<0>, (folder / version / "Ruvo-Engine").string());
}

std::variant<FileHandle, std::string> open_for_reading(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return os_error_text(errno);
    return fd;
}

std::variant<UniqueFd, UnpackError> unpack_engine(NativeFile setup_fd, const Payload& payload,
                                                  const std::string& destination) {
    using Answer = std::variant<UniqueFd, UnpackError>;
    const auto failed = [](std::string text) { return Answer(UnpackError{std::move(text)}); };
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
    if (ec) return failed(os_error_text(ec.value()));
    ::chmod(folder.c_str(), 0700);
    if (::lseek(setup_fd, static_cast<off_t>(payload.offset), SEEK_SET) < 0)
        return failed(os_error_text(errno));
    // A fresh file each time: a copy still running from an earlier run, or a link left
    // in its place, is never written through.
    if (::unlink(destination.c_str()) != 0 && errno != ENOENT) return failed(os_error_text(errno));
    UniqueFd out(::open(destination.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!out) return failed(os_error_text(errno));

    constexpr std::size_t buffer_size = 1 << 20;
    std::vector<std::uint8_t> buffer(buffer_size);
    Sha256 hash;
    for (std::uint64_t remaining = payload.manifest.size; remaining > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer_size));
        const ssize_t n = ::read(setup_fd, buffer.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(os_error_text(errno));
        if (n == 0) return failed(std::string(ends_early));
        hash.update({buffer.data(), static_cast<std::size_t>(n)});
        if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n)))
            return failed(os_error_text(errno));
        remaining -= static_cast<std::uint64_t>(n);
    }
    if (hash.hex_digest() != expected) {
        out.reset();
        ::unlink(destination.c_str());
        return failed(std::string(fingerprint_mismatch));
    }
    // The same file, opened again for reading through its descriptor rather than its
    // name; the writer is closed so that the file can be started.
    UniqueFd proved(::open(("/proc/self/fd/" + std::to_string(out.get())).c_str(),
                           O_RDONLY | O_CLOEXEC));
    if (!proved) return failed(os_error_text(errno));
    return proved;
}

}  // namespace ruvo::setup
