// The folders and files the installer finds by the platform's conventions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ruvo::setup {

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

// A program's file name as the manifest gives it (".exe" names are kept as they are
// where programs carry that ending).
inline constexpr std::string_view default_exe = "quib-ruvo";
inline constexpr std::string_view default_uninstaller = "uninstall";

}  // namespace ruvo::setup
