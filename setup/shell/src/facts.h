// What the setup finds out about the computer, each by a read that changes nothing and
// never fails: the editor's apps-list entry, whether a window can be shown, whether the
// editor runs from a folder, what a folder holds, the free space for an install.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ruvo::setup {

struct Installed {
    std::string version;  // "DisplayVersion" as stored
    std::string dir;      // the install folder
};

// The editor's entry under the apps list's key `key_name`, or none.
std::optional<Installed> read_installed(std::string_view key_name);

// The web view runtime's client keys, in the order its updater keeps them; the first
// with a "pv" that is neither blank nor 0.0.0.0 says it is there.
bool webview2_keys_present();

// Whether the window can be shown here: the web view's library loads and a display is
// available.
bool webview2_present();

// Whether a process of this user's whose program file is named `name` runs from a path
// beginning with `folder` (both compared lowercased), or may do so because it cannot be
// asked.
bool running_from(std::string_view name, std::string_view folder);

struct FolderCount {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

// Every file and link under the folder (links counted as themselves, never followed);
// folders that cannot be listed are skipped.
FolderCount count_files(const std::string& folder);

// The bytes free to this user on the drive holding `folder` (which must exist); none when
// it cannot be asked.
std::optional<std::uint64_t> free_bytes(const std::string& folder);

// Full Unicode lowercasing.
std::string unicode_lower(std::string_view text);

}  // namespace ruvo::setup
