// A helper program for the installer's Windows tests.
//   hold-mutex RESULT RELEASE: takes the setup's mutex and writes "taken" or "refused"
//     to RESULT; having taken it, holds it until the file RELEASE appears (at most 60 s).
//   With RUVO_PROBE_RECORD set, whatever its arguments: an install engine that writes its
//     arguments, one a line, to the file that names and ends with the exit code
//     RUVO_PROBE_CODE. With RUVO_PROBE_INSTALL set as well, it first installs that
//     version: "quib-ruvo.exe" (a copy of itself) into the folder its last argument
//     "/D=..." names, and the apps-list entry "Quib Ruvo" with that folder.
//   With RUVO_PROBE_UNINSTALL set: an uninstaller that, given "/S", hands its work to a
//     copy of itself in the temporary folder and ends at once; the copy removes the
//     apps-list entry "Quib Ruvo" and then the uninstaller's file, once it can.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "setup/shell/src/setup_mutex.h"
#include "shell/src/wide_text.h"

namespace {

// Written beside and renamed, so that a reader sees the whole text or none.
bool write_result(const std::wstring& path, const std::string& text) {
    const std::wstring part = path + L".part";
    HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool wrote = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    ::CloseHandle(file);
    return wrote && ::MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int uninstall(int count, wchar_t** argv) {
    if (count == 2 && std::wstring_view(argv[1]) == L"/S") {
        wchar_t own[MAX_PATH + 1];
        const DWORD n = ::GetModuleFileNameW(nullptr, own, MAX_PATH + 1);
        wchar_t temp[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, temp);
        const std::wstring copy =
            std::wstring(temp) + L"ruvo-probe-uninstall-" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
        if (!n || !::CopyFileW(own, copy.c_str(), FALSE)) return 103;
        std::wstring command = L"\"" + copy + L"\" --finish \"" + own + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info))
            return 104;
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
        return 0;
    }
    if (count == 3 && std::wstring_view(argv[1]) == L"--finish") {
        // Slowly enough that the installer looks more than once.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::RegDeleteTreeW(HKEY_CURRENT_USER,
                         L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quib Ruvo");
        ::RegDeleteKeyW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quib Ruvo");
        for (int i = 0; i < 1500; ++i) {
            if (::DeleteFileW(argv[2]) || ::GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 105;
    }
    return 100;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!argv) return 100;
    wchar_t record[MAX_PATH + 1];
    if (::GetEnvironmentVariableW(L"RUVO_PROBE_RECORD", record, MAX_PATH + 1)) {
        std::string lines;
        for (int i = 1; i < count; ++i) lines += ruvo::narrow(argv[i]) + "\n";
        if (!write_result(record, lines)) return 101;
        wchar_t version[64];
        if (::GetEnvironmentVariableW(L"RUVO_PROBE_INSTALL", version, 64)) {
            const std::wstring last = argv[count - 1];
            if (!last.starts_with(L"/D=")) return 106;
            const std::wstring folder = last.substr(3);
            wchar_t own[MAX_PATH + 1];
            ::GetModuleFileNameW(nullptr, own, MAX_PATH + 1);
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            if (!::CopyFileW(own, (folder + L"\\quib-ruvo.exe").c_str(), FALSE)) return 107;
            HKEY key = nullptr;
            if (::RegCreateKeyExW(HKEY_CURRENT_USER,
                                  L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quib Ruvo",
                                  0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
                return 108;
            const auto set = [&](const wchar_t* name, const std::wstring& text) {
                ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
            };
            set(L"DisplayVersion", version);
            set(L"InstallLocation", folder);
            ::RegCloseKey(key);
        }
        wchar_t code[16] = L"0";
        ::GetEnvironmentVariableW(L"RUVO_PROBE_CODE", code, 16);
        return std::stoi(code);
    }
    if (::GetEnvironmentVariableW(L"RUVO_PROBE_UNINSTALL", record, MAX_PATH + 1))
        return uninstall(count, argv);
    if (count < 2) return 100;
    const std::wstring mode = argv[1];
    if (mode == L"hold-mutex" && count == 4) {
        ruvo::setup::SetupMutex mutex;
        const bool taken = mutex.take();
        if (!write_result(argv[2], taken ? "taken" : "refused")) return 101;
        if (!taken) return 0;
        for (int i = 0; i < 3000; ++i) {
            if (::GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 102;
    }
    return 100;
}
