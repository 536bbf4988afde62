// The shell's own data folder: $XDG_CONFIG_HOME (else ~/.config) joined with
// "app.quib.ruvo". Looked up and created, with any missing parents, each time a
// command needs it, so a folder removed while the editor runs comes back.
#pragma once

#include <string>

namespace ruvo {

inline constexpr std::string_view shell_identifier = "app.quib.ruvo";

// The folder's path, created when missing; throws SystemError.
std::string data_folder();

// Where the folder is (or would be), without making it; throws like data_folder.
std::string data_folder_path();

// "recovery" inside the data folder, created when missing; throws like data_folder.
std::string recovery_folder();

}  // namespace ruvo
