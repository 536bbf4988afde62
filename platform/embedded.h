// Files carried inside a program (its page), packed at build time by embed_files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Asset {
    const char* path;        // relative to the page's root, "/" between folders
    const char* media_type;  // the Content-Type it is served with
    const unsigned char* data;
    std::size_t size;       // bytes in `data`
    std::size_t full_size;  // bytes once inflated
    bool compressed;        // zlib; else `data` is the file as it is
};

struct AssetSet {
    const Asset* items = nullptr;
    std::size_t count = 0;
};

struct AssetFile {
    std::string media_type;
    std::vector<std::uint8_t> bytes;
};

// The file at `path` (no leading "/"), inflated; none when the set has no such file.
// Throws std::runtime_error when the packed bytes do not inflate to their size.
std::optional<AssetFile> find_asset(const AssetSet& set, std::string_view path);

}  // namespace platform
