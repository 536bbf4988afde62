// Text helpers shared by the commands: UTF-8 checking and repair, the system's error
// sentences, hexadecimal digits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ruvo {

// The error text for bytes that are not UTF-8, in the standard forms
// "invalid utf-8 sequence of {n} bytes from index {i}" and
// "incomplete utf-8 byte sequence from index {i}"; none when the bytes are valid.
std::optional<std::string> utf8_error(std::string_view bytes);

// The bytes as text: every invalid part replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The system's sentence for an error number (errno here, GetLastError's on Windows),
// followed by " (os error N)".
std::string os_error_text(int err);

// The number of the calling thread's last system failure (errno here, GetLastError's on
// Windows), read at once after the failing call.
int last_error();

// ASCII letters lowered, every other byte kept.
std::string ascii_lower(std::string_view text);

// Lower-case hexadecimal, two digits a byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace ruvo
