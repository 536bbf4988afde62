#include <windows.h>

#include <filesystem>
#include <vector>
#include <stdexcept>

#include "setup/engine/carried_files.h"
#include "setup/engine/uninstall_self.h"
#include "setup/shell/src/platform_paths.h"
#include "shell/src/text.h"
#include "shell/src/unique_handle.h"
#include "shell/src/wide_text.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view copy_prefix = "quib-ruvo-uninstall-";
constexpr std::string_view from_switch = "/FROM=";
constexpr std::string_view folder_switch = "/FOLDER=";

// One argument as the usual Windows command-line parsing reads it back.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, L'\\');
    return out + L"\"";
}

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + os_error_text(static_cast<int>(::GetLastError())));
}

// Copies left by earlier removals whose file could not go with them.
void remove_old_copies(const fs::path& temp) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(temp, ec)) {
        const std::string name = path_text(entry.path().filename());
        if (name.starts_with(copy_prefix) && name.ends_with(".exe")) fs::remove(entry.path(), ec);
    }
}

}  // namespace

std::optional<std::string> take_over_removal(const std::vector<std::string>& args, bool tell) {
    std::optional<std::string> from, folder;
    for (const auto& arg : args) {
        if (arg.starts_with(from_switch)) from = arg.substr(from_switch.size());
        if (arg.starts_with(folder_switch)) folder = arg.substr(folder_switch.size());
    }
    if (from && folder) {
        // The copy: the first uninstaller must be gone before its file can be removed.
        const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(*from)));
        ::WaitForSingleObject(handle, 30000);
        ::CloseHandle(handle);
        return folder;
    }

    const std::string self = own_program_path();
    const fs::path temp = as_path(temp_folder());
    remove_old_copies(temp);
    char tag[17];
    std::snprintf(tag, sizeof tag, "%08lx%08lx", ::GetCurrentProcessId(), ::GetTickCount());
    const fs::path copy = temp / as_path(std::string(copy_prefix) + tag + ".exe");
    if (!::CopyFileW(widen(self).c_str(), copy.c_str(), FALSE)) fail(path_text(copy));

    // The copy's file is opened to be deleted on close, and the handle goes to the copy:
    // when the copy ends, the last handle closes and its file goes. Where the system will
    // not start a file opened so, the copy runs without it and a later removal sweeps it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    UniqueHandle doomed(::CreateFileW(copy.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      &inherit, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    HANDLE me = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &me,
                           SYNCHRONIZE, TRUE, 0))
        fail("uninstall");
    UniqueHandle me_owned(me);

    std::wstring line = quoted(copy.wstring()) + L" /S " +
                        quoted(widen(std::string(from_switch) +
                                     std::to_string(reinterpret_cast<std::uintptr_t>(me)))) +
                        L" " + quoted(widen(std::string(folder_switch) + path_text(as_path(self).parent_path()))) +
                        (tell ? L" " + widen(std::string(asked_switch)) : L"");
    // The copy inherits these two handles and nothing else (not the pipes of whoever
    // started this program, which would then wait for the copy too).
    const auto start = [&](std::vector<HANDLE> inherited) -> BOOL {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> bytes(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(bytes.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return FALSE;
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.lpAttributeList = list;
        PROCESS_INFORMATION started{};
        // The copy starts in the temporary folder, so the install folder is not its
        // working folder and can be removed.
        const BOOL ok =
            ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                        inherited.size() * sizeof(HANDLE), nullptr, nullptr) &&
            ::CreateProcessW(copy.c_str(), line.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, temp.c_str(),
                             &startup.StartupInfo, &started);
        const DWORD err = ::GetLastError();
        ::DeleteProcThreadAttributeList(list);
        if (!ok) {
            ::SetLastError(err);
            return FALSE;
        }
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
        return TRUE;
    };
    BOOL ok = doomed ? start({me, doomed.get()}) : FALSE;
    if (!ok) {
        // Closing the handle took the copy's file away: a plain copy then.
        doomed.reset();
        ok = ::CopyFileW(widen(self).c_str(), copy.c_str(), FALSE) && start({me});
    }
    if (!ok) {
        const DWORD err = ::GetLastError();
        std::error_code ec;
        fs::remove(copy, ec);
        ::SetLastError(err);
        fail(path_text(copy));
    }
    return std::nullopt;
}

}  // namespace ruvo::setup
