// The reading and writing of the payload that differ by system, and the loops that
// payload.cpp builds on them the same way everywhere. A failed step leaves its number
// in last_error().
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "setup/shell/src/payload.h"

namespace ruvo::setup {

// The next bytes at `offset`, or from where the file stands: how many, 0 at the end;
// none on a failure.
std::optional<std::size_t> read_some_at(NativeFile file, std::uint64_t offset,
                                        std::span<std::uint8_t> into);
std::optional<std::size_t> read_some(NativeFile file, std::span<std::uint8_t> into);

// Writes every byte; false on a failure.
bool write_all(NativeFile file, std::span<const std::uint8_t> bytes);

// Copies `size` bytes from where `from` stands to `to`: their SHA-256 fingerprint, or why
// they could not be copied.
std::variant<std::string, SystemError> copy_engine_bytes(NativeFile from, NativeFile to,
                                                         std::uint64_t size);

}  // namespace ruvo::setup
