#include <windows.h>

#include <vector>

#include "file_access.h"
#include "text.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace ruvo {
namespace {

constexpr DWORD piece_size = 1 << 20;
// ERROR_DIRECTORY_NOT_SUPPORTED ("An operation is not supported on a directory."), which
// mingw-w64's headers lack.
constexpr int directory_not_supported = 336;

int last_error() {
    return static_cast<int>(::GetLastError());
}

struct OpenedFile {
    UniqueHandle handle;
    std::uint64_t size = 0;
};

// The path as given, by the system's own rules; a folder, a device, a pipe or a
// console is refused before anything is read. Others may go on reading, writing and
// even replacing the file meanwhile.
OpenedFile open_ordinary_file(const std::string& path, std::uint64_t limit) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that it is told apart from
    // a file here rather than failing with a bare "Access is denied".
    UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
    if (!file) throw FileError(last_error());
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw FileError(not_ordinary_text);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) throw FileError(last_error());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throw FileError(directory_not_supported);
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) throw FileError(too_large_text);
    return {std::move(file), size};
}

void read_opened(const OpenedFile& file, std::uint64_t limit,
                 const std::function<void(std::span<const std::uint8_t>)>& take) {
    std::vector<std::uint8_t> buffer(piece_size);
    std::uint64_t total = 0;
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.handle.get(), buffer.data(), piece_size, &n, nullptr))
            throw FileError(last_error());
        if (n == 0) return;
        total += n;
        // A file that grows while it is read is held to the same bound.
        if (total > limit) throw FileError(too_large_text);
        take(std::span<const std::uint8_t>(buffer.data(), n));
    }
}

}  // namespace

FileError::FileError(int err) : CommandError(os_error_text(err)), err_(err) {}

FileError::FileError(std::string_view text) : CommandError(std::string(text)) {}

void read_pieces(const std::string& path, std::uint64_t limit,
                 const std::function<void(std::span<const std::uint8_t>)>& take) {
    read_opened(open_ordinary_file(path, limit), limit, take);
}

Bytes read_whole_file(const std::string& path, std::uint64_t limit) {
    const OpenedFile file = open_ordinary_file(path, limit);
    Bytes out;
    out.reserve(static_cast<std::size_t>(file.size));
    read_opened(file, limit, [&](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
    });
    return out;
}

}  // namespace ruvo
