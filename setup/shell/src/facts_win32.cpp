/*
 * Answers with Win32 calls whether the editor runs from a folder, what a folder holds and how much
 * space is free. Paths are widened for the system, and process names and paths are narrowed and
 * lowercased before they are compared. A matching process that cannot be asked counts as running,
 * while a folder that cannot be listed adds nothing to the count.
 */
#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "setup/shell/src/facts.h"
#include "shell/src/unique_handle.h"
#include "shell/src/wide_text.h"

namespace ruvo::setup {

bool webview2_present() {
    return webview2_keys_present();
}

bool running_from(std::string_view name, std::string_view folder) {
    const std::string want = unicode_lower(name);
    const std::string prefix = unicode_lower(folder);
    const UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails when the size is not set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        if (unicode_lower(narrow(entry.szExeFile)) != want) continue;
        // One we may not ask (another user's, say) is taken to be the editor.
        const UniqueHandle process(
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process) return true;
        wchar_t image[1024];
        DWORD size = 1024;
        // A path too long for the buffer fails here too, and so counts as running.
        if (!::QueryFullProcessImageNameW(process.get(), 0, image, &size)) return true;
        // This is a plain text prefix: without a trailing separator in `folder`, C:\Ruvo would
        // also match C:\Ruvo2\app.exe.
        if (unicode_lower(narrow({image, size})).starts_with(prefix)) return true;
    }
    return false;
}

FolderCount count_files(const std::string& folder) {
    FolderCount count;
    std::vector<std::wstring> stack{widen(folder)};
    while (!stack.empty()) {
        const std::wstring path = std::move(stack.back());
        stack.pop_back();
        WIN32_FIND_DATAW entry;
        // The listing alone: no file is opened.
        HANDLE found = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry,
                                          FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (found == INVALID_HANDLE_VALUE) continue;
        do {
            const std::wstring_view name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            // A link or junction stands for another name: counted as itself, not followed.
            const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                              IsReparseTagNameSurrogate(entry.dwReserved0);
            // Subfolders wait on the stack instead of recursing, so deep trees do not use up the
            // call stack.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
                stack.push_back(path + L"\\" + std::wstring(name));
            } else {
                // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301 bytes.
                count.bytes += (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
                count.files += 1;
            }
        } while (::FindNextFileW(found, &entry));
        ::FindClose(found);
    }
    return count;
}

std::optional<std::uint64_t> free_bytes(const std::string& folder) {
    ULARGE_INTEGER available;
    // The first figure respects the user's disk quota, so it can be less than the drive's whole
    // free space.
    if (!::GetDiskFreeSpaceExW(widen(folder).c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return available.QuadPart;
}

}  // namespace ruvo::setup
