// Reaching files by path without being turned elsewhere, and reading them without
// being held.
//
// Symbolic links on the way are followed only where the system itself would trust
// them: a link that belongs to the person (or to the system), or one in a folder no one
// else can write to. Any other link may have been put there by another local user, in
// a shared folder, /tmp or removable media, to turn a save or a read onto a file of
// their choosing. Only ordinary files are read, never more than a bound, and opening
// one never waits, so a pipe, a device or a huge file cannot hold the shell.
//
// Opening has one source per platform (opened_file.h). Following links name by name is
// this system's alone (locate_posix.h): on Windows the save goes through CreateFileW and
// MoveFileExW on the path as given, and the read refuses anything but an ordinary file,
// so there is no link rule of our own to apply there.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "shell/src/command.h"
#include "shell/src/file_system.h"
#include "shell/src/system_error.h"

namespace ruvo {

inline constexpr std::string_view untrusted_link_text =
    "Quib Ruvo did not follow a link to this file: someone else could have put it there.";
inline constexpr std::string_view not_ordinary_text =
    "Quib Ruvo only opens ordinary files, not pipes or devices.";
inline constexpr std::string_view too_large_text =
    "This file is too large, or claims to be, for Quib Ruvo to open safely.";

// The most of a sheet read whole: a package the page opens holds at most 1 GiB of parts,
// and its headers and lists come on top of that.
inline constexpr std::uint64_t sheet_read_limit = (1ULL << 30) + (64ULL << 20);
// The most of one of the shell's own small files (the recent list, a recovery meta).
inline constexpr std::uint64_t own_file_read_limit = 1ULL << 20;

// Calls `take` with each piece of an ordinary file, at most `limit` bytes in all;
// throws SystemError.
void read_pieces(const std::string& path, std::uint64_t limit,
                 const std::function<void(std::span<const std::uint8_t>)>& take);

// The whole of an ordinary file of at most `limit` bytes; throws SystemError.
Bytes read_whole_file(const std::string& path, std::uint64_t limit);

}  // namespace ruvo
