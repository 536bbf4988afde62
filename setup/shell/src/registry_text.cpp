/*
 * Turns stored registry bytes into usable text and text back into stored bytes, keeping no state
 * between calls. Reading runs from present_text through value_text to utf16le_to_utf8, and writing
 * from reg_sz to utf8_to_utf16le. Text that is to be decoded goes through to_valid_utf8 first,
 * because next_code_point checks nothing itself.
 */
#include "setup/shell/src/registry_text.h"

#include "shell/src/text.h"

namespace ruvo::setup {

namespace {

// Does not check for surrogates, so callers replace them first. U+20AC takes the three-byte branch
// and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one code point of valid UTF-8 at `i`, moving `i` past it.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The lead byte alone decides the length, which holds only for valid input. C3 A9 has one
    // extra byte: 0x03 shifted by six, joined with 0x29, gives U+00E9.
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    ++i;
    for (; extra > 0 && i < text.size(); --extra, ++i) c = (c << 6) | (byte(i) & 0x3F);
    return c;
}

constexpr char16_t replacement = 0xFFFD;

}  // namespace

std::string utf16le_to_utf8(std::string_view bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t k) {
        // Without the unsigned casts a byte such as 0xE9 could be sign-extended, where char is
        // signed, and spoil the other half of the unit.
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (std::size_t k = 0; k < units; ++k) {
        const char16_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 &&
            unit(k + 1) <= 0xDFFF) {
            // A pair carries ten bits in each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The extra step of k then skips the low half.
            append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, replacement);
        } else {
            append_utf8(out, u);
        }
    }
    if (bytes.size() % 2 != 0) append_utf8(out, replacement);
    return out;
}

std::string utf8_to_utf16le(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    std::string out;
    const auto put = [&](char16_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < valid.size();) {
        const char32_t c = next_code_point(valid, i);
        if (c >= 0x10000) {
            // The reverse of the joining above: U+1F600 less 0x10000 is 0xF600, whose top ten bits
            // give D83D and low ten bits DE00.
            put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::optional<std::string> value_text(const RegValue& value) {
    if (value.type != "REG_SZ" && value.type != "REG_EXPAND_SZ" && value.type != "REG_MULTI_SZ")
        return std::nullopt;
    // Trailing NULs must go before the separators are replaced, or the terminators of a
    // REG_MULTI_SZ would become line feeds: "a", NUL, "b", NUL, NUL ends as "a", line feed, "b".
    std::string text = utf16le_to_utf8(value.bytes);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (value.type == "REG_MULTI_SZ")
        for (char& c : text)
            if (c == '\0') c = '\n';
    return text;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string trim_unicode_space(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    // With begin at the size and end at 0, blank text never satisfies begin < end and gives an
    // empty string. For "  a b " they become 2 and 5, so the inner space stays.
    std::size_t begin = valid.size(), end = 0;
    for (std::size_t i = 0; i < valid.size();) {
        const std::size_t at = i;
        if (!is_unicode_space(next_code_point(valid, i))) {
            if (begin == valid.size()) begin = at;
            end = i;
        }
    }
    return begin < end ? valid.substr(begin, end - begin) : std::string();
}

std::optional<std::string> present_text(const std::optional<RegValue>& value) {
    if (!value) return std::nullopt;
    auto text = value_text(*value);
    // Trimming only decides whether the text is blank; the text returned keeps its outer spaces.
    if (!text || trim_unicode_space(*text).empty()) return std::nullopt;
    return text;
}

std::string unquote(std::string_view text) {
    const std::string trimmed = trim_unicode_space(text);
    const std::size_t first = trimmed.find('"');
    if (first == std::string::npos) return trimmed;
    const std::size_t second = trimmed.find('"', first + 1);
    return trimmed.substr(first + 1,
                          second == std::string::npos ? std::string::npos : second - first - 1);
}

RegValue reg_sz(std::string_view text) {
    // Two zero bytes make one UTF-16 NUL, so even an empty text is stored as two bytes.
    return {"REG_SZ", utf8_to_utf16le(text) + std::string(2, '\0')};
}

}  // namespace ruvo::setup
