/*
 * Looks up the editor's apps-list entry and the web view runtime's version in the registry, and
 * lowercases text for the name and path comparisons of running_from. Each lookup stops at the
 * first value that settles it, and a value that is not there leads to none or to the next key.
 */
#include "setup/shell/src/facts.h"

#include <filesystem>

#include "setup/shell/src/platform_paths.h"
#include "setup/shell/src/registry.h"
#include "shell/src/windows_grant_key.h"

namespace ruvo::setup {

std::optional<Installed> read_installed(std::string_view key_name) {
    const std::string key = std::string(uninstall_root) + std::string(key_name);
    const auto version = present_text(reg_read(key, "DisplayVersion"));
    if (!version) return std::nullopt;
    if (const auto location = present_text(reg_read(key, "InstallLocation")))
        return Installed{*version, unquote(*location)};
    const auto uninstall = present_text(reg_read(key, "UninstallString"));
    if (!uninstall) return std::nullopt;
    const std::filesystem::path program = as_path(unquote(*uninstall));
    // A bare file name has no parent and a root is its own; neither can name an install folder.
    if (!program.has_parent_path() || program.parent_path() == program) return std::nullopt;
    return Installed{*version, path_text(program.parent_path())};
}

bool webview2_keys_present() {
    static constexpr std::string_view client = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const std::string keys[] = {
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\",
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\",
        "HKEY_CURRENT_USER\\Software\\Microsoft\\EdgeUpdate\\Clients\\",
    };
    for (const auto& key : keys) {
        const auto pv = present_text(reg_read(key + std::string(client), "pv"));
        if (pv && *pv != "0.0.0.0") return true;
    }
    return false;
}

std::string unicode_lower(std::string_view text) {
    // The grant key of the Windows build is exactly the full lowercase mapping.
    return windows_grant_key(text);
}

}  // namespace ruvo::setup
