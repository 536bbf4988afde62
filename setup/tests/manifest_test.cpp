// The setup payload's trailer and manifest, read or refused, on every platform.
#include <gtest/gtest.h>

#include "setup/shell/src/payload.h"
#include "setup/tests/setup_files.h"

namespace ruvo::setup {
namespace {

using namespace std::string_literals;

// Checks how a setup file is read from its end backwards: a 12-byte trailer gives the manifest's
// length, the manifest gives the engine's size, and the two together give the offset where the
// engine starts. The first test takes the trailer alone, the second the manifest's text alone, and
// the third writes whole files to a temporary folder and passes them to read_payload. Refusal
// shows as an empty optional throughout, so the tables only state whether a value comes back and,
// for whole files, at which offset.
const std::string engine_bytes = "#!/bin/sh\necho engine\n";

std::string object_text(const SetupManifest& m) {
    return manifest_json(m);
}

// Each call overwrites the same file in the folder, so a result speaks only for the bytes of its
// own call.
std::optional<Payload> read_bytes(const test::TempDir& dir, const std::string& bytes) {
    const std::string file = dir / "setup-under-test";
    test::write_file_text(file, bytes);
    return read_payload(file);
}

TEST(Trailer, LengthAndMagic) {
    // The length must lie from 1 to 65536; both ends are accepted here, and 0 and 65537, one step
    // outside, are refused.
    EXPECT_EQ(trailer_length(make_trailer(1, setup_magic), setup_magic), 1u);
    EXPECT_EQ(trailer_length(make_trailer(65536, setup_magic), setup_magic), 65536u);
    EXPECT_EQ(trailer_length(make_trailer(65537, setup_magic), setup_magic), std::nullopt);
    EXPECT_EQ(trailer_length(make_trailer(0, setup_magic), setup_magic), std::nullopt);
    // The length is good and only the last letter's case differs, so the magic is compared
    // exactly.
    EXPECT_EQ(trailer_length("\x01\x00\x00\x00QIBSETUp"s, setup_magic), std::nullopt);
    // Only three length bytes, eleven in all. The s suffix matters: without it the string would
    // end at the first zero byte.
    EXPECT_EQ(trailer_length("\x01\x00\x00QIBSETUP"s, setup_magic), std::nullopt);
    // The length is stored low byte first, so 0x01020304 begins with 0x04.
    EXPECT_EQ(make_trailer(0x01020304, setup_magic), "\x04\x03\x02\x01QIBSETUP"s);
}

TEST(Manifest, ObjectAndArrayFormsAndTheirRules) {
    const SetupManifest good = test::manifest_for(engine_bytes);
    // The version member must stay first: the "a member missing" row cuts the text after its first
    // comma to drop exactly that member.
    const std::string ten =
        R"("version":"0.1.2","engine":"e","size":5,"sha256":"AB","unpackedBytes":18446744073709551615,)"
        R"("unpackedFiles":0,"key":"Quib Ruvo","exe":"quib-ruvo","shortcut":"Quib Ruvo","uninstaller":"uninstall")";
    struct Case {
        const char* what;
        std::string text;
        bool read;
    };
    // A repeated member is refused only when it is one the manifest knows: "x" may come twice,
    // "exe" may not. The array form has no names, so its ten values count by position, and nine
    // are too few. Numbers must be plain unsigned integers, which is why even 5.0 is refused.
    const Case cases[] = {
        {"object", "{" + ten + "}", true},
        {"white space around", " \t\r\n{" + ten + "}\n ", true},
        {"an extra member", "{\"extra\":[1,{}]," + ten + "}", true},
        {"an extra member twice", "{\"x\":1,\"x\":2," + ten + "}", true},
        {"a member twice", "{" + ten + ",\"exe\":\"other\"}", false},
        {"a member missing", "{" + ten.substr(ten.find(',') + 1) + "}", false},
        {"array", R"(["0.1.2","e",5,"ab",7,3,"Quib Ruvo","quib-ruvo","Quib Ruvo","uninstall"])", true},
        {"array of nine", R"(["0.1.2","e",5,"ab",7,3,"Quib Ruvo","quib-ruvo","Quib Ruvo"])", false},
        {"array, wrong type", R"(["0.1.2","e","5","ab",7,3,"Quib Ruvo","quib-ruvo","Quib Ruvo","u"])", false},
        {"size as a string", "{" + ten + ",\"size\":\"5\"}", false},
        {"negative", R"(["0.1.2","e",-5,"ab",7,3,"k","x","s","u"])", false},
        {"fraction", R"(["0.1.2","e",5.0,"ab",7,3,"k","x","s","u"])", false},
        {"exponent", R"(["0.1.2","e",5e1,"ab",7,3,"k","x","s","u"])", false},
        {"past 64 bits", R"(["0.1.2","e",18446744073709551616,"ab",7,3,"k","x","s","u"])", false},
        {"null version", R"([null,"e",5,"ab",7,3,"k","x","s","u"])", false},
        {"text after the value", "{" + ten + "} x", false},
        {"two values", "{" + ten + "}{}", false},
        {"byte-order mark", "\xEF\xBB\xBF{" + ten + "}", false},
        {"form feed is not JSON white space", "\f{" + ten + "}", false},
        {"not JSON", "QIBSETUP", false},
        {"a number", "5", false},
        {"invalid UTF-8 in a string", "{" + ten + ",\"x\":\"\xFF\"}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_manifest(c.text).has_value(), c.read) << c.what;

    const auto parsed = parse_manifest("{" + ten + "}");
    ASSERT_TRUE(parsed);
    // The largest 64-bit value must come back exactly; a detour through a double would round it up
    // to 18446744073709551616.
    EXPECT_EQ(parsed->unpacked_bytes, 18446744073709551615ull);
    // The fingerprint's capitals are kept as written; unpack_engine is where case stops mattering.
    EXPECT_EQ(parsed->sha256, "AB");
    const auto round = parse_manifest(object_text(good));
    ASSERT_TRUE(round);
    EXPECT_EQ(round->sha256, good.sha256);
    EXPECT_EQ(round->size, good.size);
}

TEST(ReadPayload, TrailerAndManifestBounds) {
    test::TempDir box;
    const SetupManifest m = test::manifest_for(engine_bytes);
    const std::string text = object_text(m);
    // The literal is split because a hex escape takes all the hex digits after it, and the E of
    // ELF would be one of them.
    const std::string prefix = "\x7F" "ELF setup program";
    // A manifest padded with white space to an exact length N.
    const auto padded = [&](std::size_t n) { return text + std::string(n - text.size(), ' '); };
    SetupManifest too_big = m;
    // The prefix has 18 bytes and the engine 22, so a size of 41 would start the engine one byte
    // before the file does.
    too_big.size = prefix.size() + engine_bytes.size() + 1;
    SetupManifest zero = m;
    zero.size = 0;
    SetupManifest whole_file = m;
    // A size of 40 reaches back exactly to offset 0 and is accepted although the fingerprint
    // belongs to the 22 engine bytes: read_payload only places the engine, and unpack_engine
    // proves it.
    whole_file.size = prefix.size() + engine_bytes.size();
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::uint64_t> offset;
    };
    const Case cases[] = {
        {"good", test::setup_bytes(prefix, engine_bytes, text), prefix.size()},
        {"no program before the engine", test::setup_bytes("", engine_bytes, text), 0},
        {"N = 65536", test::setup_bytes(prefix, engine_bytes, padded(65536)), prefix.size()},
        {"N = 65537", test::setup_bytes(prefix, engine_bytes, padded(65537)), std::nullopt},
        {"N = 0", prefix + engine_bytes + text + make_trailer(0, setup_magic), std::nullopt},
        {"N past the file", make_trailer(20, setup_magic), std::nullopt},
        {"eleven bytes", "QIBSETUP123", std::nullopt},
        {"empty", "", std::nullopt},
        {"foreign magic", prefix + engine_bytes + text + make_trailer(text.size(), "QIBSETUQ"),
         std::nullopt},
        {"size past the start", test::setup_bytes(prefix, engine_bytes, object_text(too_big)),
         std::nullopt},
        {"size 0", test::setup_bytes(prefix, engine_bytes, object_text(zero)), std::nullopt},
        {"size reaching the file's start",
         test::setup_bytes(prefix, engine_bytes, object_text(whole_file)), 0},
    };
    for (const auto& c : cases) {
        const auto payload = read_bytes(box, c.bytes);
        // This must be an ASSERT: once both sides agree, a payload that is present guarantees that
        // c.offset can be read below.
        ASSERT_EQ(payload.has_value(), c.offset.has_value()) << c.what;
        if (payload) {
            EXPECT_EQ(payload->offset, *c.offset) << c.what;
        }
    }
    // A file that cannot be read counts as having no payload, just like one with a bad trailer.
    EXPECT_EQ(read_payload(box / "no such file"), std::nullopt);
    EXPECT_EQ(read_payload(box / ""), std::nullopt);  // a folder
}

}  // namespace
}  // namespace ruvo::setup
