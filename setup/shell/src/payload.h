// The payload a setup program may carry at the end of its own file: the engine's bytes,
// a JSON manifest of N bytes, N as 4 little-endian bytes and the 8 characters
// "QIBSETUP". Reading it never fails (a damaged payload is simply absent); unpacking it
// proves the engine by its SHA-256 fingerprint before anything can start it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/src/native_handle.h"
#include "shell/src/system_error.h"

namespace ruvo::setup {

// An open file of the system's own kind, closed on the way out, and one borrowed.
using FileHandle = OwnedHandle;
using NativeFile = RawHandle;

// Opens a file for reading; the file, or the system's failure. (On Windows others may
// read it meanwhile, but not write, rename or delete it.)
std::variant<FileHandle, SystemError> open_for_reading(const std::string& path);

// The open file's length, or none.
std::optional<std::uint64_t> file_length(NativeFile file);

// Exactly `size` bytes from `offset`; none on a failure or a short file.
std::optional<std::string> read_at(NativeFile file, std::uint64_t offset, std::size_t size);

struct SetupManifest {
    std::string version;
    std::string engine;
    std::uint64_t size = 0;
    std::string sha256;
    std::uint64_t unpacked_bytes = 0;
    std::uint64_t unpacked_files = 0;
    std::string key;
    std::string exe;
    std::string shortcut;
    std::string uninstaller;
};

struct Payload {
    SetupManifest manifest;
    std::uint64_t offset = 0;  // where the engine starts in the setup file
};

inline constexpr std::string_view setup_magic = "QIBSETUP";
inline constexpr std::size_t trailer_size = 12;
inline constexpr std::uint32_t manifest_limit = 65536;

// N from the last 12 bytes of a file carrying `magic`; none when they are not a trailer
// or N is 0 or above the limit.
std::optional<std::uint32_t> trailer_length(std::string_view last12, std::string_view magic);

// The 12 bytes that end a file whose manifest is N bytes long.
std::string make_trailer(std::uint32_t n, std::string_view magic);

// The manifest: an object with all ten members (others ignored, none of the ten twice)
// or an array of the ten values in order; JSON white space only around the one value.
std::optional<SetupManifest> parse_manifest(std::string_view text);

// The manifest as the object form, for the tool that appends it.
std::string manifest_json(const SetupManifest& manifest);

// The payload of the setup file at `path`, or none. Reads only the trailer and the
// manifest.
std::optional<Payload> read_payload(const std::string& path);

// Where the engine is unpacked: under a folder that belongs to this user alone (made
// 0700 when missing, refused when it is a link or another user's), then
// "quib-ruvo-setup", the manifest's version, "Ruvo-Engine". Returns the path, or why no
// such folder can be had.
std::variant<std::string, SystemError> engine_path(const Payload& payload);
inline bool is_path(const std::variant<std::string, SystemError>& result) {
    return result.index() == 0;
}

// Unpacks the engine from the open setup file to `destination` (engine_path's result)
// and proves its fingerprint. On success the answer is the proved file, open for reading
// and for starting it as it is (Process::start_fd), so no other file can take its place
// between the proof and the start.
std::variant<FileHandle, SystemError> unpack_engine(NativeFile setup_file, const Payload& payload,
                                                    const std::string& destination);

inline constexpr std::string_view fingerprint_mismatch = "the engine's fingerprint does not match";
inline constexpr std::string_view ends_early = "the file ends before the engine does";

}  // namespace ruvo::setup
