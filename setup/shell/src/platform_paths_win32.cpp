#include <windows.h>

#include "setup/shell/src/platform_paths.h"
#include "shell/src/wide_text.h"

namespace ruvo::setup {

const std::string_view default_exe = "quib-ruvo.exe";
const std::string_view default_uninstaller = "uninstall.exe";

namespace {

std::optional<std::string> non_empty_env(const char* name) {
    auto value = env_text(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
    const std::wstring wide_name = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                  static_cast<DWORD>(value.size()));
        if (n == 0) {
            // Zero is both "not set" and "set to nothing".
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // On success the count leaves out the NUL; for a short buffer it is the size needed with
        // it. A value of 300 characters answers 301, and the next round fits.
        if (n < value.size()) {
            value.resize(n);
            return narrow(value);
        }
        value.resize(n);
    }
}

std::string own_program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A path that was cut off fills the count to the buffer size without telling the size
        // needed, hence the doubling: 260, 520, 1040.
        if (n < path.size()) {
            path.resize(n);
            return narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

std::optional<std::string> local_app_data() {
    return non_empty_env("LOCALAPPDATA");
}

std::string temp_folder() {
    wchar_t path[MAX_PATH + 2];
    DWORD n = ::GetTempPathW(MAX_PATH + 2, path);
    if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
    // Without the closing backslash, so that it joins as any other folder.
    while (n > 3 && path[n - 1] == L'\\') --n;
    return narrow({path, n});
}

std::string log_base_folder() {
    return env_text("LOCALAPPDATA").value_or(temp_folder());
}

std::optional<std::string> shortcut_path(std::string_view shortcut) {
    const auto roaming = non_empty_env("APPDATA");
    if (!roaming) return std::nullopt;
    return path_text(as_path(*roaming) / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
                     as_path(std::string(shortcut) + ".lnk"));
}

}  // namespace ruvo::setup
