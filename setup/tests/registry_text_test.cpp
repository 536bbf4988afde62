// The registry's text rules, the same on every platform: how stored values become text,
// what counts as missing, and unquoting.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "setup/shell/src/registry_text.h"

namespace ruvo::setup {
namespace {

using namespace std::string_literals;

// Spells text as the UTF-16 bytes of a stored registry value, low byte first, so U+D83D becomes 3D
// D8. The tests wrap such bytes in a RegValue, or pass UTF-8 strings directly, and compare the
// results with tables of cases. A type without a text form and a blank value both come back as
// nullopt, though by different functions.
std::string u16(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

TEST(RegistryText, ValuesReadAsStringsByTheirType) {
    struct Case {
        const char* what;
        RegValue value;
        std::optional<std::string> text;
    };
    // The s suffix keeps NULs inside a literal, which would otherwise end at the first one. In the
    // REG_MULTI_SZ case the inner NUL becomes a newline and the two at the end are dropped.
    const Case cases[] = {
        {"plain REG_SZ", {"REG_SZ", u16(u"0.1.2") + u16(u"\0"s)}, "0.1.2"},
        {"no terminator", {"REG_SZ", u16(u"0.1.2")}, "0.1.2"},
        {"several NULs at the end", {"REG_SZ", u16(u"ab\0\0\0"s)}, "ab"},
        {"REG_EXPAND_SZ as stored", {"REG_EXPAND_SZ", u16(u"%APPDATA%\\x\0"s)}, "%APPDATA%\\x"},
        {"REG_MULTI_SZ", {"REG_MULTI_SZ", u16(u"one\0two\0\0"s)}, "one\ntwo"},
        {"unpaired high surrogate", {"REG_SZ", u16(u"a\xD800z"s)}, "a\uFFFDz"},
        {"unpaired low surrogate", {"REG_SZ", u16(u"\xDC00"s)}, "\uFFFD"},
        {"a pair", {"REG_SZ", u16(u"\xD83D\xDE00"s)}, "\U0001F600"},
        {"high surrogate last", {"REG_SZ", u16(u"x\xDBFF"s)}, "x\uFFFD"},
        {"odd byte count", {"REG_SZ", u16(u"ab") + "c"}, "ab\uFFFD"},
        {"REG_DWORD", {"REG_DWORD", "\x01\x00\x00\x00"s}, std::nullopt},
        {"REG_BINARY", {"REG_BINARY", u16(u"text")}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(value_text(c.value), c.text) << c.what;
}

TEST(RegistryText, BlankByUnicodeWhiteSpaceIsMissingElseKeptAsStored) {
    struct Case {
        std::u16string text;
        std::optional<std::string> present;
    };
    const Case cases[] = {
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"\t\r\n\v\f", std::nullopt},
        {u"\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\u0085", std::nullopt},
        {u" 0.1.2", " 0.1.2"},
        {u"0.1.2\u3000", "0.1.2\u3000"},
        // Not white space by Unicode's definition: a zero-width space and a BOM.
        {u"\u200B", "\u200B"},
        {u"\uFEFF", "\uFEFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(present_text(RegValue{"REG_SZ", u16(c.text)}), c.present);
    EXPECT_EQ(present_text(std::nullopt), std::nullopt);
}

TEST(RegistryText, Unquote) {
    // Quoted text wins over what surrounds it, so /S is dropped. An opening quote without its
    // partner runs to the end.
    const std::pair<const char*, const char*> cases[] = {
        {"  /opt/Quib Ruvo/uninstall  ", "/opt/Quib Ruvo/uninstall"},
        {"\"/opt/Quib Ruvo/uninstall\" /S", "/opt/Quib Ruvo/uninstall"},
        {" \"/opt/no end", "/opt/no end"},
        {"before \"inside\" after", "inside"},
        {"\"\"", ""},
        {"\u3000\"/x\"\u3000", "/x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(unquote(in), out) << in;
}

TEST(RegistryText, Utf8RoundTripsThroughUtf16) {
    // U+1F600 does not fit in 16 bits, so it must survive being split into a surrogate pair and
    // joined again.
    for (const std::string text : {"", "Quib Ruvo", "Größe ✓ \U0001F600"})
        EXPECT_EQ(utf16le_to_utf8(utf8_to_utf16le(text)), text);
}

}  // namespace
}  // namespace ruvo::setup
