#include <windows.h>

#include <filesystem>
#include <vector>

#include "payload.h"
#include "platform_paths.h"
#include "sha256.h"
#include "text.h"
#include "wide_text.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

namespace {

bool seek(HANDLE file, std::uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
}

// The file at `path` when it is a plain file (not a link or other reparse point) whose
// fingerprint is `expected`, held so that nobody can change it while it is open.
FileHandle proved_file(const std::string& path, const std::string& expected) {
    UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return {};
    Sha256 hash;
    std::uint8_t chunk[8192];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) return {};
        if (n == 0) break;
        hash.update({chunk, n});
    }
    if (hash.hex_digest() != expected) return {};
    return file;
}

}  // namespace

std::variant<FileHandle, std::string> open_for_reading(const std::string& path) {
    UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return os_error_text(last_error());
    return file;
}

std::optional<std::uint64_t> file_length(NativeFile file) {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<std::string> read_at(NativeFile file, std::uint64_t offset, std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t done = 0; done < size;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        if (!::ReadFile(file, out.data() + done, want, &n, &at) || n == 0) return std::nullopt;
        done += n;
    }
    return out;
}

std::variant<std::string, std::string> engine_path(const Payload& payload) {
    using Answer = std::variant<std::string, std::string>;
    const std::string& version = payload.manifest.version;
    // The version names a folder: it must stay one folder inside ours.
    if (version.empty() || version == "." || version == ".." ||
        version.find_first_of(std::string("/\\:*?\"<>|\0", 10)) != std::string::npos)
        return Answer(std::in_place_index<1>, "the version \"" + version + "\" cannot name a folder");
    // The user's temporary folder: only the user (and the system) may enter it.
    return Answer(std::in_place_index<0>,
                  path_text(as_path(temp_folder()) / "quib-ruvo-setup" / as_path(version) /
                            "Ruvo-Engine.exe"));
}

std::variant<FileHandle, UnpackError> unpack_engine(NativeFile setup_file, const Payload& payload,
                                                    const std::string& destination) {
    using Answer = std::variant<FileHandle, UnpackError>;
    const auto failed = [](std::string text) { return Answer(UnpackError{std::move(text)}); };
    const std::string expected = ascii_lower(payload.manifest.sha256);

    // A good copy from an earlier run is proved where it stands and kept.
    if (FileHandle existing = proved_file(destination, expected)) return existing;

    std::error_code ec;
    fs::create_directories(as_path(destination).parent_path(), ec);
    if (ec) return failed(os_error_text(ec.value()));
    if (!seek(setup_file, payload.offset)) return failed(os_error_text(last_error()));
    const std::wstring wide_destination = widen(destination);
    // A fresh file each time: a link left in its place is removed, never written through.
    if (!::DeleteFileW(wide_destination.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return failed(os_error_text(last_error()));
    UniqueHandle out(::CreateFileW(wide_destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return failed(os_error_text(last_error()));

    constexpr std::size_t buffer_size = 1 << 20;
    std::vector<std::uint8_t> buffer(buffer_size);
    Sha256 hash;
    for (std::uint64_t remaining = payload.manifest.size; remaining > 0;) {
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(remaining, buffer_size));
        DWORD n = 0;
        if (!::ReadFile(setup_file, buffer.data(), want, &n, nullptr)) return failed(os_error_text(last_error()));
        if (n == 0) return failed(std::string(ends_early));
        hash.update({buffer.data(), n});
        for (DWORD written = 0; written < n;) {
            DWORD wrote = 0;
            if (!::WriteFile(out.get(), buffer.data() + written, n - written, &wrote, nullptr))
                return failed(os_error_text(last_error()));
            written += wrote;
        }
        remaining -= n;
    }
    out.reset();
    if (hash.hex_digest() != expected) {
        ::DeleteFileW(wide_destination.c_str());
        return failed(std::string(fingerprint_mismatch));
    }
    // The writer must be closed before the file can be started, and nothing holds the
    // file between that close and the next open: the file is proved again as it is held.
    if (FileHandle proved = proved_file(destination, expected)) return proved;
    return failed(std::string(fingerprint_mismatch));
}

}  // namespace ruvo::setup
