// The registry as the setup, the engine and the uninstaller use it: values read and
// written by key path ("HKEY_CURRENT_USER\Software\..."), keys deleted whole. Reads never
// fail: what cannot be read is missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "setup/shell/src/registry_text.h"

namespace ruvo::setup {

inline constexpr std::string_view uninstall_root =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The value, or none when the key or the value cannot be read.
std::optional<RegValue> reg_read(std::string_view key, std::string_view name);

// Writes one value, creating the key; throws std::runtime_error with the system's text.
void reg_write(std::string_view key, std::string_view name, const RegValue& value);

// Deletes the key with its values and subkeys; a missing key is no failure. Throws
// std::runtime_error with the system's text otherwise.
void reg_delete_key(std::string_view key);

}  // namespace ruvo::setup
