// What the install engine carries at the end of its own file: the editor's files
// (carried_files.h), a JSON description of them, its length (4 bytes, little-endian)
// and "QIBTREE1". The same trailer shape as the setup's payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ruvo::setup {

inline constexpr std::string_view tree_magic = "QIBTREE1";

struct CarriedTree {
    std::string version;
    std::string key;
    std::string exe;
    std::string shortcut;
    std::string uninstaller;
    std::string icon;              // the icon file inside the tree, or empty
    std::uint64_t files = 0;       // files in the tree
    std::uint64_t bytes = 0;       // their bytes
    std::uint64_t offset = 0;      // where the archive starts in the engine's file
    std::uint64_t size = 0;        // the archive's length
};

std::string tree_json(const CarriedTree& tree);

// The engine file's carried tree, or none.
std::optional<CarriedTree> read_carried(const std::string& engine_file);

// The record an install leaves in its folder, for the uninstaller and the next update.
inline constexpr std::string_view record_name = ".ruvo-install.json";

}  // namespace ruvo::setup
