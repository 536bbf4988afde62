// A stand-in link opener for the Windows tests: writes the command line it was started
// with (after its own name) to the file named by RUVO_RECORD_ARGS.
#include <windows.h>

#include <string>

int main() {
    wchar_t target[MAX_PATH + 1];
    if (!::GetEnvironmentVariableW(L"RUVO_RECORD_ARGS", target, MAX_PATH + 1)) return 2;
    std::wstring line = ::GetCommandLineW();
    // The program's own name, quoted or not, and the space after it.
    std::size_t end = line.starts_with(L'"') ? line.find(L'"', 1) + 1 : line.find(L' ');
    if (end == std::wstring::npos) end = line.size();
    while (end < line.size() && line[end] == L' ')
        ++end;
    const std::wstring rest = line.substr(end);
    // Written beside and renamed, so a reader sees the whole record or none.
    const std::wstring part = std::wstring(target) + L".part";
    HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD n = 0;
    ::WriteFile(file, rest.data(), static_cast<DWORD>(rest.size() * sizeof(wchar_t)), &n, nullptr);
    ::CloseHandle(file);
    return ::MoveFileExW(part.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
