#include <windows.h>

#include <cstring>
#include <vector>

#include "shell/src/command.h"
#include "shell/src/save_file.h"
#include "shell/src/system_error.h"
#include "shell/src/text.h"
#include "shell/src/unique_handle.h"
#include "shell/src/wide_text.h"

namespace ruvo {
namespace {

// The rename class with flags. mingw-w64's header hides it behind a version test that
// compares against the wrong kind of number, so it is named by its value here.
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Writes every byte (WriteFile takes at most 4 GiB a call); throws SystemError.
void write_all(HANDLE file, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(file, bytes.data() + done, ask, &n, nullptr))
            throw SystemError(last_error());
        done += n;
    }
}

// Creates the saving copy with the bytes, flushed to the disk; on failure, removes it
// and throws SystemError. A copy left by an earlier save is deleted first and the new
// one made fresh, so a link someone else placed under that name is never written through.
void write_saving_copy(const std::wstring& copy, std::span<const std::uint8_t> bytes) {
    if (!::DeleteFileW(copy.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        const int err = last_error();
        if (err != ERROR_PATH_NOT_FOUND) throw SystemError(err);
    }
    UniqueHandle file(::CreateFileW(copy.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw SystemError(last_error());
    try {
        write_all(file.get(), bytes);
        if (!::FlushFileBuffers(file.get())) throw SystemError(last_error());
        if (!::CloseHandle(file.release())) throw SystemError(last_error());
    } catch (const SystemError&) {
        file.reset();
        ::DeleteFileW(copy.c_str());
        throw;
    }
}

// The rename through the copy's own handle, with POSIX semantics: it replaces a target
// that another program holds open with delete sharing, which MoveFileExW refuses.
void rename_by_handle(const std::wstring& copy, const std::wstring& target) {
    UniqueHandle file(::CreateFileW(copy.c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
    if (!file) throw SystemError(ERROR_ACCESS_DENIED);
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.data(), name_bytes);
    if (::SetFileInformationByHandle(file.get(), file_rename_info_ex, info,
                                     static_cast<DWORD>(buffer.size())))
        return;
    throw SystemError(::GetLastError() == ERROR_DIR_NOT_EMPTY ? ERROR_DIR_NOT_EMPTY
                                                              : ERROR_ACCESS_DENIED);
}

// Replaces the target with the copy; throws SystemError.
void replace_target(const std::wstring& copy, const std::wstring& target) {
    if (::MoveFileExW(copy.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    const int err = last_error();
    if (err != ERROR_ACCESS_DENIED) throw SystemError(err);
    rename_by_handle(copy, target);
}

}  // namespace

std::string follow_final_links(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    UniqueHandle file(::CreateFileW(wide.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return path;
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(file.get(), final.data(),
                                                    static_cast<DWORD>(final.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return path;
        if (n < final.size()) {
            final.resize(n);
            return narrow(final);
        }
        final.resize(n);
    }
}

SaveOutcome save_file(const std::string& target, std::span<const std::uint8_t> bytes) {
    const std::string file = follow_final_links(target);
    const std::string copy = file + std::string(saving_suffix);
    const std::wstring wide_copy = widen(copy);
    try {
        write_saving_copy(wide_copy, bytes);
    } catch (const SystemError& e) {
        return {false, e.what(), std::nullopt};
    }
    try {
        replace_target(wide_copy, widen(file));
    } catch (const SystemError& e) {
        return {false, e.what(), copy};
    }
    return {true, {}, std::nullopt};
}

}  // namespace ruvo
