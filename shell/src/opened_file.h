// The two steps of reading a file that differ by system: opening it (by the rules in
// file_access.h) and reading its next bytes. file_access.cpp builds the reading in
// pieces on them, the same on every system.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "shell/src/native_handle.h"

namespace ruvo {

struct OpenedFile {
    OwnedHandle handle;
    std::uint64_t size = 0;  // as the system told it when the file was opened
};

// Opens an ordinary file of at most `limit` bytes for reading; throws SystemError.
OpenedFile open_ordinary_file(const std::string& path, std::uint64_t limit);

// The next bytes into `buffer`: how many, 0 at the end; throws SystemError.
std::size_t read_some(const OpenedFile& file, std::span<std::uint8_t> buffer);

}  // namespace ruvo
