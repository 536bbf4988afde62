// UTF-8 checks and repair, and the reading of percent-encoded headers.
#include "shell/src/text.h"

#include <gtest/gtest.h>

#include "shell/src/command.h"
#include "shell/src/page_path.h"
#include "shell/tests/command_support.h"

namespace ruvo {
namespace {

using test::raw;

// The index is where the bad sequence starts, and the length covers the bytes that looked right
// before it broke. In "\xE2\x82x" the first two bytes begin a three-byte character and "x" breaks
// it, giving 2 bytes from index 0. Text that merely stops too early is called incomplete, with no
// length.
TEST(Utf8, ErrorTextsNameTheBadSequence) {
    struct Case {
        std::string bytes;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"plain", std::nullopt},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt},
        {"a\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"ab\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 2"},    // overlong
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
        {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"xy\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"\xF0", "incomplete utf-8 byte sequence from index 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_error(c.bytes), c.error) << c.bytes;
}

// Replacement follows the same division into sequences as the error texts: E2 82 before "x" is one
// bad part and becomes one mark, while FF FE are two parts and become two. A sequence cut off at
// the end also gets one.
TEST(Utf8, RepairReplacesEachBadPartWithOneReplacementCharacter) {
    EXPECT_EQ(to_valid_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
    EXPECT_EQ(to_valid_utf8("a\x80z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(to_valid_utf8("\xE2\x82x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(to_valid_utf8("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(to_valid_utf8("end\xF0\x9F"), "end\xEF\xBF\xBD");
}

// A UTF-8 path crosses unchanged. Any other path becomes its repaired text, a NUL, and the
// original bytes in lowercase hex, so the byte FF is shown as a replacement mark and carried as
// "ff".
TEST(PagePath, ANameThatIsNotUtf8CrossesAsItsBytesAndIsShownReadably) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL inside the string. The hex stands in a literal of its own because
    // a digit straight after \0 would be read as part of the octal escape.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ann/caf\xC3\xA9 50% #1.qib", "/home/ann/caf\xC3\xA9 50% #1.qib"},  // as today
        {"/home/ann/\xFF.qib", "/home/ann/\xEF\xBF\xBD.qib\0"s "2f686f6d652f616e6e2fff2e716962"},
        {"/d/\xE9t\xE9.qib", "/d/\xEF\xBF\xBDt\xEF\xBF\xBD.qib\0"s "2f642fe974e92e716962"},
    };
    // Both directions are checked, since the page hands back the text it was given and must reach
    // the same file.
    for (const auto& [path, text] : cases) {
        EXPECT_EQ(path_to_page(path), text);
        EXPECT_EQ(path_from_page(text), path);
    }
    // Only the one text made for a path names it: the same name in another form, or shown
    // as another, or not a name at all, is refused.
    const std::string refused[] = {
        "/d/\xEF\xBF\xBD.qib\0"s "2f642f612e716962",   // shown as one file, naming /d/a.qib
        "/d/a.qib\0"s "2f642f612e716962",                 // a UTF-8 name in the other form
        "/d/\xEF\xBF\xBD.qib\0"s "2F642FFF2E716962",   // upper-case digits
        "/d/\xEF\xBF\xBD.qib\0"s "2f642fff2e71696",    // odd length
        "/d/\xEF\xBF\xBD.qib\0"s,
        "/d/\xEF\xBF\xBD.qib\0"s "2f642fff2e7169zz",
    };
    // Reaching ADD_FAILURE means the text was accepted. Every refusal gives the same message,
    // whichever rule was broken.
    for (const auto& text : refused) {
        try {
            (void)path_from_page(text);
            ADD_FAILURE() << "taken: " << text;
        } catch (const CommandError& e) {
            EXPECT_STREQ(e.what(), "Quib Ruvo only opens a file by its full path.");
        }
    }
}

TEST(Utf8, SystemErrorsCarryTheirNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
}

// Three kinds of failure are told apart: header bytes that are not plain text, a "%" followed by
// something other than hex digits, and decoded bytes that are not UTF-8. Indexes count decoded
// bytes: "a%FFb" becomes a, FF, b, so the fault is at index 1.
TEST(Header, DecodingAndItsFailures) {
    struct Case {
        std::string value;
        std::string decoded_or_error;
        bool fails;
    };
    const Case cases[] = {
        {"%2Fhome%2Fann%2Fnotes.qib", "/home/ann/notes.qib", false},
        {"%2fa%20b", "/a b", false},  // either case of digit
        {"%E3%83%8E%E3%83%BC%E3%83%88", "\xE3\x83\x8E\xE3\x83\xBC\xE3\x83\x88", false},
        {"100%25", "100%", false},
        {"ends in %4", "ends in %4", false},  // a "%" within the last two
        {"ends in %", "ends in %", false},
        {"tab\tkept", "tab\tkept", false},
        {"%zz", "invalid digit found in string", true},
        {"%4g", "invalid digit found in string", true},
        {"caf\xC3\xA9", "failed to convert header to a str", true},
        {"line\nbreak", "failed to convert header to a str", true},
        {"%C3", "incomplete utf-8 byte sequence from index 0", true},
        {"a%FFb", "invalid utf-8 sequence of 1 bytes from index 1", true},
    };
    for (const auto& c : cases) {
        // The body is empty; the header alone is under test.
        const Request request = raw("", {{"x-path", c.value}});
        if (c.fails) {
            try {
                read_header(request, "x-path");
                ADD_FAILURE() << "no failure for " << c.value;
            } catch (const CommandError& e) {
                EXPECT_EQ(e.what(), c.decoded_or_error) << c.value;
            }
        } else {
            EXPECT_EQ(read_header(request, "x-path"), c.decoded_or_error);
        }
    }
}

// The message repeats the name that was asked for. The second check stores "x-key" and asks for
// "X-Key".
TEST(Header, MissingHeaderIsNamedAndNamesMatchInAnyCase) {
    try {
        read_header(raw("", {}), "x-path");
        ADD_FAILURE() << "no failure";
    } catch (const CommandError& e) {
        // Compares characters; EXPECT_EQ on two C strings would compare pointers.
        EXPECT_STREQ(e.what(), "missing x-path");
    }
    EXPECT_EQ(read_header(raw("", {{"x-key", "k%201"}}), "X-Key"), "k 1");
}

// The path holds a literal "%", which must arrive as "%25": left bare, the space and "#" after it
// would be taken for hex digits and refused.
TEST(Header, RoundTripsWhatThePageEncodes) {
    const std::string path = "/home/ann/100% #1 \xC3\xA9t\xC3\xA9 \xE2\x9C\x93.qib";
    EXPECT_EQ(read_header(raw("", {{"x-path", test::encode_uri_component(path)}}), "x-path"), path);
}

}  // namespace
}  // namespace ruvo
