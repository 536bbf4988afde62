#include <windows.h>

#include <filesystem>
#include <vector>

#include "setup/shell/src/payload.h"
#include "setup/shell/src/payload_io.h"
#include "setup/shell/src/platform_paths.h"
#include "shell/src/sha256.h"
#include "shell/src/text.h"
#include "shell/src/wide_text.h"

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

std::variant<FileHandle, SystemError> open_for_reading(const std::string& path) {
    UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return SystemError(last_error());
    return file;
}

std::optional<std::uint64_t> file_length(NativeFile file) {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

// ReadFile and WriteFile take at most 4 GiB a call.
constexpr std::size_t most_a_call = 1u << 30;

std::optional<std::size_t> read_some_at(NativeFile file, std::uint64_t offset,
                                        std::span<std::uint8_t> into) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(into.size(), most_a_call));
    if (!::ReadFile(file, into.data(), want, &n, &at)) return std::nullopt;
    return n;
}

std::optional<std::size_t> read_some(NativeFile file, std::span<std::uint8_t> into) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(into.size(), most_a_call));
    if (!::ReadFile(file, into.data(), want, &n, nullptr)) return std::nullopt;
    return n;
}

bool write_all(NativeFile file, std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD wrote = 0;
        const auto want = static_cast<DWORD>(std::min(bytes.size() - done, most_a_call));
        if (!::WriteFile(file, bytes.data() + done, want, &wrote, nullptr)) return false;
        done += wrote;
    }
    return true;
}

std::variant<std::string, SystemError> engine_path(const Payload& payload) {
    using Answer = std::variant<std::string, SystemError>;
    const std::string& version = payload.manifest.version;
    // The version names a folder: it must stay one folder inside ours.
    if (version.empty() || version == "." || version == ".." ||
        version.find_first_of(std::string("/\\:*?\"<>|\0", 10)) != std::string::npos)
        return SystemError("the version \"" + version + "\" cannot name a folder");
    // The user's temporary folder: only the user (and the system) may enter it.
    return Answer(std::in_place_index<0>,
                  path_text(as_path(temp_folder()) / "quib-ruvo-setup" / as_path(version) /
                            "Ruvo-Engine.exe"));
}

std::variant<FileHandle, SystemError> unpack_engine(NativeFile setup_file, const Payload& payload,
                                                    const std::string& destination) {
    using Answer = std::variant<FileHandle, SystemError>;
    const auto failed = [](std::string_view text) { return Answer(SystemError(text)); };
    const std::string expected = ascii_lower(payload.manifest.sha256);

    // A good copy from an earlier run is proved where it stands and kept.
    if (FileHandle existing = proved_file(destination, expected)) return existing;

    std::error_code ec;
    fs::create_directories(as_path(destination).parent_path(), ec);
    if (ec) return Answer(SystemError(ec.value()));
    if (!seek(setup_file, payload.offset)) return Answer(SystemError(last_error()));
    const std::wstring wide_destination = widen(destination);
    // A fresh file each time: a link left in its place is removed, never written through.
    if (!::DeleteFileW(wide_destination.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return Answer(SystemError(last_error()));
    UniqueHandle out(::CreateFileW(wide_destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return Answer(SystemError(last_error()));

    auto copied = copy_engine_bytes(setup_file, out.get(), payload.manifest.size);
    if (copied.index() == 1) return Answer(std::move(std::get<1>(copied)));
    out.reset();
    if (std::get<0>(copied) != expected) {
        ::DeleteFileW(wide_destination.c_str());
        return failed(fingerprint_mismatch);
    }
    // The writer must be closed before the file can be started, and nothing holds the
    // file between that close and the next open: the file is proved again as it is held.
    if (FileHandle proved = proved_file(destination, expected)) return proved;
    return failed(fingerprint_mismatch);
}

}  // namespace ruvo::setup
