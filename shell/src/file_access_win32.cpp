#include <windows.h>

#include "shell/src/file_access.h"
#include "shell/src/opened_file.h"
#include "shell/src/text.h"
#include "shell/src/unique_handle.h"
#include "shell/src/wide_text.h"

namespace ruvo {
namespace {

// ERROR_DIRECTORY_NOT_SUPPORTED ("An operation is not supported on a directory."), which
// mingw-w64's headers lack.
constexpr int directory_not_supported = 336;

}  // namespace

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
    if (!file) throw SystemError(last_error());
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw SystemError(not_ordinary_text);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) throw SystemError(last_error());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throw SystemError(directory_not_supported);
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) throw SystemError(too_large_text);
    return {std::move(file), size};
}

std::size_t read_some(const OpenedFile& file, std::span<std::uint8_t> buffer) {
    // ReadFile takes at most 4 GiB a call; the pieces are far smaller.
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(file.handle.get(), buffer.data(), ask, &n, nullptr))
        throw SystemError(last_error());
    return n;
}

}  // namespace ruvo
