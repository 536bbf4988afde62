// The text rules of registry values, the same on every platform: how a stored value
// becomes a string, when a string counts as missing, and how a quoted path is unquoted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ruvo::setup {

// A value as the registry keeps it: its type name ("REG_SZ", "REG_DWORD", ...) and its
// bytes exactly as stored (UTF-16LE with their NULs for the string types).
struct RegValue {
    std::string type;
    std::string bytes;
};

// UTF-16LE bytes as UTF-8: each unpaired surrogate (and a lone odd last byte) becomes
// U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);

// UTF-8 text as UTF-16LE bytes, without a terminator; invalid parts become U+FFFD.
std::string utf8_to_utf16le(std::string_view text);

// A value's text: REG_SZ and REG_EXPAND_SZ as stored, REG_MULTI_SZ with its separating
// NULs as line feeds; trailing NULs dropped. None for any other type.
std::optional<std::string> value_text(const RegValue& value);

// White space as Unicode defines it (the White_Space property).
bool is_unicode_space(char32_t c);
std::string trim_unicode_space(std::string_view text);

// The value's text when it is a string that is not blank; none counts as missing.
std::optional<std::string> present_text(const std::optional<RegValue>& value);

// Trimmed; when it holds a double quote, what follows the first one up to the next
// (or to the end). So a quoted uninstaller path followed by a switch gives the path.
std::string unquote(std::string_view text);

// A REG_SZ value holding the text, NUL-terminated as Windows writes it.
RegValue reg_sz(std::string_view text);

}  // namespace ruvo::setup
