/*
 * Asks about paths, lists folders and removes files through the wide-character Windows calls,
 * widening each path on the way in and narrowing listed names on the way out.
 */
#include <windows.h>

#include "shell/src/file_system.h"
#include "shell/src/system_error.h"
#include "shell/src/text.h"
#include "shell/src/unique_handle.h"
#include "shell/src/wide_text.h"

namespace ruvo {
namespace {

struct CloseFind {
    void operator()(HANDLE find) const { ::FindClose(find); }
};

}  // namespace

bool is_not_found(int err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return true;
        // Access denied, for one, ends here: the file may well exist, so it must not pass for
        // missing.
        default:
            return false;
    }
}

bool path_exists(const std::string& path) {
    return ::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_existing_non_folder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> list_folder(const std::string& folder) {
    WIN32_FIND_DATAW entry{};
    // The search takes a pattern, not a folder: "C:\data" is asked for as "C:\data\*".
    std::unique_ptr<void, CloseFind> find(::FindFirstFileExW(
        (widen(folder) + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
        0));
    // A failed search gives INVALID_HANDLE_VALUE, not null, so the pointer must let go of it or
    // CloseFind would run on it.
    if (find.get() == INVALID_HANDLE_VALUE) {
        find.release();
        throw SystemError(last_error());
    }
    std::vector<std::string> names;
    // The opening call has already filled `entry`, so it is used before the next one is fetched.
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(narrow(name));
    } while (::FindNextFileW(find.get(), &entry));
    // FindNextFileW returns false both at the end and on failure; only the error code, read at
    // once, tells a whole listing from one cut short.
    const int err = last_error();
    if (err != ERROR_NO_MORE_FILES) throw SystemError(err);
    return names;
}

std::optional<SystemError> remove_file(const std::string& path) {
    if (::DeleteFileW(widen(path).c_str())) return std::nullopt;
    return SystemError(last_error());
}

}  // namespace ruvo
