// The folders and files the installer finds by the platform's conventions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ruvo::setup {

// Paths are UTF-8 text in our strings. The system's path type takes them as such (from
// a plain string, Windows' library would read them in the ANSI code page).
inline std::filesystem::path as_path(std::string_view text) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}
inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// An environment variable's value as UTF-8 text; none when it is not set.
std::optional<std::string> env_text(const char* name);

// The full path of the running program's own file.
std::string own_program_path();

// The user's local application data folder (where an install goes by default); none
// when it is not known.
std::optional<std::string> local_app_data();

// The user's temporary folder.
std::string temp_folder();

// The folder the setup log's "Quib Ruvo Setup/logs" goes under when no log folder is
// given.
std::string log_base_folder();

// Where the Start menu shortcut named `shortcut` lies; none when the folder for
// shortcuts is not known.
std::optional<std::string> shortcut_path(std::string_view shortcut);

// A program's file name as the manifest gives it where the setup carries none.
extern const std::string_view default_exe;
extern const std::string_view default_uninstaller;

}  // namespace ruvo::setup
