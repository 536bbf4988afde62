#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "setup/shell/src/platform_paths.h"

namespace ruvo::setup {

const std::string_view default_exe = "quib-ruvo";
const std::string_view default_uninstaller = "uninstall";

namespace {

// An empty variable counts as unset, so the fallback applies; env_text returns it as empty text
// instead.
std::optional<std::string> env_folder(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string home() {
    return env_folder("HOME").value_or("/");
}

std::string data_home() {
    return env_folder("XDG_DATA_HOME").value_or(home() + "/.local/share");
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string own_program_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty result means the link could not be read.
    return ec ? std::string() : path.string();
}

std::optional<std::string> local_app_data() {
    return data_home();
}

std::string temp_folder() {
    return env_folder("TMPDIR").value_or("/tmp");
}

std::string log_base_folder() {
    return env_folder("XDG_STATE_HOME").value_or(home() + "/.local/state");
}

// With HOME at /home/a and XDG_DATA_HOME unset, "x" gives
// /home/a/.local/share/applications/x.desktop.
std::optional<std::string> shortcut_path(std::string_view shortcut) {
    return data_home() + "/applications/" + std::string(shortcut) + ".desktop";
}

}  // namespace ruvo::setup
