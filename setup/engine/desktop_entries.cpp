/*
 * Makes the folders a file needs, then hands its text as bytes to `save_own_file`.
 */
#include <filesystem>
#include <span>
#include <stdexcept>

#include "setup/engine/carried_files.h"
#include "setup/engine/desktop_entries.h"
#include "setup/shell/src/platform_paths.h"
#include "shell/src/save_file.h"

namespace ruvo::setup {

void write_file_whole(const std::string& path, const std::string& text) {
    std::error_code ec;
    const std::filesystem::path parent = as_path(path).parent_path();
    // A folder that already exists sets no error.
    std::filesystem::create_directories(parent, ec);
    if (ec) throw std::runtime_error(path_text(parent) + ": " + ec.message());
    // The span views the bytes of `text` without copying them.
    save_own_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace ruvo::setup
