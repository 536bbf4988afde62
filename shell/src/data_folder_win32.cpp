/*
 * Finds the roaming application data folder and builds the shell's folders beneath it. Asking only
 * for the path creates nothing, while data_folder creates what is missing. Failures are thrown as
 * SystemError.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "shell/src/data_folder.h"
#include "shell/src/system_error.h"
#include "shell/src/text.h"
#include "shell/src/wide_text.h"

namespace ruvo {
namespace {

std::wstring roaming_folder(DWORD flags = KF_FLAG_CREATE) {
    wchar_t* path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, flags, nullptr, &path);
    // Copied into a string first, because the system's buffer is freed on the next line.
    std::wstring folder = SUCCEEDED(result) && path ? path : L"";
    ::CoTaskMemFree(path);
    // A wrapped Win32 error is reduced to its plain code, so 0x80070005 becomes 5; other results
    // are passed on whole.
    if (folder.empty())
        throw SystemError(HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result)
                                                                     : static_cast<int>(result));
    return folder;
}

// Makes the folder when it is missing; its parent is there already.
std::string make_folder(const std::wstring& folder) {
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        throw SystemError(last_error());
    // ERROR_ALREADY_EXISTS is also given for a plain file, so the attributes must confirm a
    // folder.
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw SystemError(last_error());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw SystemError(ERROR_DIRECTORY);
    return narrow(folder);
}

}  // namespace

std::string data_folder_path() {
    return narrow(roaming_folder(KF_FLAG_DEFAULT) + L"\\" + widen(shell_identifier));
}

std::string data_folder() {
    const std::wstring identifier = widen(shell_identifier);
    return make_folder(roaming_folder() + L"\\" + identifier);
}

std::string recovery_folder() {
    // CreateDirectoryW makes one level only, so data_folder has to create the parent first.
    return make_folder(widen(data_folder()) + L"\\recovery");
}

}  // namespace ruvo
