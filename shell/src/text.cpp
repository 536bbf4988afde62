/*
 * Checks and repairs UTF-8 and does two small byte-to-text conversions. One scanner, next_fault,
 * finds the first malformed sequence from a given index; utf8_error turns that single result into
 * a sentence, while to_valid_utf8 calls it repeatedly, resuming after each fault. Both therefore
 * agree on what is invalid and how long it is.
 */
#include "shell/src/text.h"

#include <string>

namespace ruvo {
namespace {

// Where the first bad sequence starts and how long it is; length 0 means the text
// ends inside a sequence. The lengths follow the usual "maximal subpart" reading, so
// that repair and error texts agree with other UTF-8 readers.
struct Utf8Fault {
    std::size_t at;
    std::size_t length;
};

std::size_t sequence_width(std::uint8_t first) {
    if (first < 0x80) return 1;
    if (first >= 0xC2 && first <= 0xDF) return 2;
    if (first >= 0xE0 && first <= 0xEF) return 3;
    if (first >= 0xF0 && first <= 0xF4) return 4;
    // Continuation bytes 80 to BF, C0 and C1 (overlong forms only) and F5 upwards (past U+10FFFF)
    // cannot start a sequence.
    return 0;
}

bool second_byte_fits(std::uint8_t first, std::uint8_t second) {
    // E0 and F0 bar overlong forms, ED bars the surrogates from U+D800, and F4 bars values above
    // U+10FFFF.
    switch (first) {
        case 0xE0:
            return second >= 0xA0 && second <= 0xBF;
        case 0xED:
            return second >= 0x80 && second <= 0x9F;
        case 0xF0:
            return second >= 0x90 && second <= 0xBF;
        case 0xF4:
            return second >= 0x80 && second <= 0x8F;
        default:
            return second >= 0x80 && second <= 0xBF;
    }
}

bool is_continuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

std::optional<Utf8Fault> next_fault(std::string_view text, std::size_t from) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = from;
    while (i < n) {
        const std::size_t width = sequence_width(s[i]);
        if (width == 1) {
            ++i;
            continue;
        }
        if (width == 0) return Utf8Fault{i, 1};
        if (i + 1 >= n) return Utf8Fault{i, 0};
        if (!second_byte_fits(s[i], s[i + 1])) return Utf8Fault{i, 1};
        for (std::size_t k = 2; k < width; ++k) {
            if (i + k >= n) return Utf8Fault{i, 0};
            // E2 82 41 stops here with k = 2: the two good bytes form one fault and 41 is scanned
            // afresh.
            if (!is_continuation(s[i + k])) return Utf8Fault{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
    const auto fault = next_fault(bytes, 0);
    if (!fault) return std::nullopt;
    if (fault->length == 0)
        return "incomplete utf-8 byte sequence from index " + std::to_string(fault->at);
    return "invalid utf-8 sequence of " + std::to_string(fault->length) + " bytes from index " +
           std::to_string(fault->at);
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    std::size_t from = 0;
    while (auto fault = next_fault(bytes, from)) {
        out.append(bytes.substr(from, fault->at - from));
        out.append("\xEF\xBF\xBD");
        // A cut-off tail becomes one U+FFFD. Adding its length of 0 instead would find the same
        // fault for ever.
        from = fault->length == 0 ? bytes.size() : fault->at + fault->length;
    }
    out.append(bytes.substr(from));
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // A range test rather than tolower keeps the locale out and leaves multi-byte sequences whole.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

}  // namespace ruvo
