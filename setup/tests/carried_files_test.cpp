// The engine's carried files: what the writer packs comes back whole, and streams made by
// hand to attack the reader are refused with nothing written outside the folder.
#include "setup/engine/carried_files.h"
#include "setup/shell/src/platform_paths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#include "shell/tests/windows_support.h"
#else
#include "shell/tests/test_support.h"
#endif

namespace ruvo::setup {
namespace {

namespace fs = std::filesystem;
using ruvo::test::TempDir;

// The lambda holds `bytes` by reference, so the string must outlive the source; a temporary would
// dangle. The position sits behind a shared pointer, so copies of the source go on from one common
// place.
ByteSource source_of(const std::string& bytes) {
    auto at = std::make_shared<std::size_t>(0);
    return [&bytes, at](char* buffer, std::size_t size) {
        // Capped at what is left, so the last read may be short and each read after it returns 0,
        // the sign of the end.
        const std::size_t n = std::min(size, bytes.size() - *at);
        std::copy_n(bytes.data() + *at, n, buffer);
        *at += n;
        return n;
    };
}

// Lowest byte first, whatever the machine's own order: le(5, 2) gives 05 00. Bits above the asked
// width are dropped.
std::string le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// One record as the stream holds it; `size` overrides the body's length.
std::string record(const std::string& name, const std::string& body, int kind = 0,
                   std::optional<std::uint64_t> size = std::nullopt) {
    // Name length in 2 bytes, the name, 1 byte of kind, 8 bytes of size, then the body: "a.txt"
    // with "hello" takes 2 + 5 + 1 + 8 + 5 = 21 bytes. Nothing is checked here, so a record may
    // lie about its size.
    return le(name.size(), 2) + name + static_cast<char>(kind) + le(size.value_or(body.size()), 8) + body;
}

std::string deflated(const std::string& raw) {
    // compressBound gives the worst case, so compress2 cannot run out of room. It then sets
    // `length` to the bytes really used, and the resize below cuts off the rest.
    uLongf length = compressBound(raw.size());
    std::string out(length, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                        reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6),
              Z_OK);
    out.resize(length);
    return out;
}

// Two zero bytes stand where the next record would have its name length, so a length of 0 closes
// the list.
const std::string end_record(2, '\0');

// Everything under `root` but what lies inside `inside`.
std::vector<std::string> outside(const fs::path& root, const fs::path& inside) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // fs::relative resolves links first, so a link inside the folder that leads out of it
        // counts as outside. A path that starts with ".." is not beneath `inside`; for its parent
        // folder the result is just "..", so that is listed too.
        const auto relative = fs::relative(entry.path(), inside);
        if (entry.path() != inside && (relative.empty() || *relative.begin() == ".."))
            found.push_back(entry.path().string());
    }
    return found;
}

TEST(CarriedFiles, WhatIsPackedComesBackWhole) {
    TempDir dir;
    // An odd length, so the body cannot end exactly on the edge of an even-sized buffer.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& c : big) c = static_cast<char>(random());
    const std::vector<std::tuple<std::string, bool, std::string>> files = {
        {"quib-ruvo.exe", true, "MZ the program"},
        {"uninstall.exe", true, "MZ the uninstaller"},
        {"page/index.html", false, "<!doctype html>"},
        {"page/fonts/Source Sans 3 \xC3\xA9t\xC3\xA9.woff2", false, big},
        {"empty", false, ""},
        {"page/licence.html", false, std::string(1 << 20, 'q')},
    };
    std::ostringstream out;
    CarriedFilesWriter writer(out);
    for (const auto& [name, program, bytes] : files) writer.add(name, program, bytes);
    const CarriedTotals totals = writer.finish();
    EXPECT_EQ(totals.files, 6u);
    // 14, 18 and 15 are the lengths of the three short texts; the empty file adds nothing and the
    // licence page adds 1 << 20.
    EXPECT_EQ(totals.bytes, big.size() + 14 + 18 + 15 + (1 << 20));
    const std::string stream = out.str();
    EXPECT_EQ(writer.compressed(), stream.size());
    // Random bytes cannot shrink, but the page's text does.
    EXPECT_LT(stream.size(), big.size() + big.size() / 100 + 64 * 1024);

    const fs::path folder = fs::path(dir.path()) / "in";
    fs::create_directory(folder);
    // The writer's own totals are handed to the reader, which holds the stream to them: more or
    // less than they say is refused, as the hostile cases below show.
    const auto written = unpack_carried_files(source_of(stream), totals, folder);
    // An ASSERT, since the loop indexes `written` by the positions of `files`.
    ASSERT_EQ(written.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [name, program, bytes] = files[i];
        EXPECT_EQ(written[i], name);
        std::ifstream in(folder / as_path(name), std::ios::binary);
        // Compared inside EXPECT_TRUE so that a mismatch prints the name, not megabytes of random
        // bytes.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes) << name;
#ifndef _WIN32
        // Checked both ways: a program must have the owner's execute bit and any other file must
        // lack it.
        const bool executable =
            (fs::status(folder / as_path(name)).permissions() & fs::perms::owner_exec) != fs::perms::none;
        EXPECT_EQ(executable, program) << name;
#endif
    }
}

TEST(CarriedFiles, TheWriterRefusesNamesThatCannotBeCarried) {
    for (const std::string& name : std::vector<std::string>{"", "../x", "a/../../x", "/etc/x", "C:/x", "C:x", "a\\..\\x", "a//b", "./a", "a/", "nul",
          "Con.txt", "com1", "LPT9.log", "a.", "a ", "x\ty", "a*b", "bad\xFF", std::string(1025, 'a')}) {
        // A new writer for each name, so a refusal can only come from that name and not from one
        // added before it.
        std::ostringstream out;
        CarriedFilesWriter writer(out);
        EXPECT_THROW(writer.add(name, false, "x"), std::runtime_error) << name;
    }
    std::ostringstream out;
    CarriedFilesWriter writer(out);
    writer.add("Page/a.txt", false, "x");
    // The two names differ only in letter case and would be one file on a system that ignores
    // case, so the second is refused.
    EXPECT_THROW(writer.add("page/A.txt", false, "y"), std::runtime_error);
    // Near misses that must stay allowed: "con1" and "comma" only begin like device names, and
    // bytes beyond ASCII are fine when they form valid UTF-8.
    for (const std::string& name : std::vector<std::string>{"a", "a/b/c.txt", "Quib Ruvo.exe", "con1", "comma", "\xC3\xA9t\xC3\xA9", "a.b.c"})
        EXPECT_TRUE(carried_name_ok(name)) << name;
}

TEST(CarriedFiles, HostileStreamsAreRefusedAndNothingLandsOutside) {
    const std::string magic(files_magic);
    const std::string good = magic + record("a.txt", "hello") + end_record;
    const std::string good_z = deflated(good);
    std::string flipped = good_z;
    // One bit changed in the middle, within the compressed data rather than the header or the
    // closing check.
    flipped[flipped.size() / 2] ^= 0x20;
    std::string wrong_check = good_z;
    // A zlib stream ends with an Adler-32 check of the raw bytes. Changing its last byte leaves
    // the data itself whole, so only the comparison of the check can notice.
    wrong_check.back() ^= 0x01;

    struct Case {
        std::string what;
        std::string stream;  // compressed
        // Files first, then bytes: {1, 5} allows one file of five bytes.
        CarriedTotals totals;
        // A piece of the expected message, so that a stream refused for some other reason fails
        // the case.
        std::string says;
    };
    // Each case breaks one thing and keeps the rest in order. Bad names come in well-formed
    // streams whose totals fit, so the name alone can be at fault; the link's {1, 10} matches the
    // ten bytes of its target. The name with a NUL is built with an explicit length of 10, or it
    // would stop at "ok". The 1 << 40 size comes with a one-byte body, so the claim itself must be
    // refused.
    const std::vector<Case> cases = {
        {"a name going up", deflated(magic + record("../evil", "x") + end_record), {1, 1}, "named ../evil"},
        {"a name going up from inside", deflated(magic + record("a/../../evil", "x") + end_record), {1, 1}, "named"},
        {"an absolute name", deflated(magic + record("/tmp/evil", "x") + end_record), {1, 1}, "named"},
        {"a drive letter", deflated(magic + record("C:/evil", "x") + end_record), {1, 1}, "named"},
        {"a drive-relative name", deflated(magic + record("C:evil", "x") + end_record), {1, 1}, "named"},
        {"backslashes going up", deflated(magic + record("a\\..\\..\\evil", "x") + end_record), {1, 1}, "named"},
        {"a device", deflated(magic + record("aux.txt", "x") + end_record), {1, 1}, "named"},
        {"a name with a NUL", deflated(magic + record(std::string("ok\0../evil", 10), "x") + end_record), {1, 1}, "named"},
        {"a link", deflated(magic + record("a.txt", "../../evil", 2) + end_record), {1, 10}, "neither a file"},
        {"a name twice, by case", deflated(magic + record("a.txt", "1") + record("A.TXT", "2") + end_record), {2, 2},
         "twice"},
        {"a file in a file's place", deflated(magic + record("a", "1") + record("a/b", "2") + end_record), {2, 2},
         ""},
        {"a size past the totals", deflated(magic + record("a.txt", "x", 0, std::uint64_t(1) << 40) + end_record),
         {1, 1}, "more bytes"},
        {"a size past the totals by one", deflated(magic + record("a.txt", "hello") + end_record), {1, 4},
         "more bytes"},
        {"more files than the totals", deflated(magic + record("a", "1") + record("b", "2") + end_record), {1, 2},
         "more files"},
        {"fewer bytes than the totals", good_z, {1, 6}, "fewer"},
        {"fewer files than the totals", good_z, {2, 5}, "fewer"},
        {"a foreign beginning", deflated("QIBFILEZ" + record("a.txt", "hello") + end_record), {1, 5}, "begin"},
        {"no end record", deflated(magic + record("a.txt", "hello")), {1, 5}, "ends before"},
        {"a body cut short", deflated(magic + record("a.txt", "hel", 0, 5)), {1, 5}, "ends before"},
        {"bytes after the end record", deflated(good + "more"), {1, 5}, "after the last file"},
        {"bytes after the stream", good_z + "tail", {1, 5}, "after the stream"},
        {"a truncated stream", good_z.substr(0, good_z.size() - 6), {1, 5}, "too soon"},
        {"a corrupted stream", flipped, {1, 5}, "damaged"},
        {"a wrong check", wrong_check, {1, 5}, "damaged"},
        {"nothing at all", "", {0, 0}, "too soon"},
        {"not zlib", "PK\x03\x04 something else", {1, 5}, "damaged"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Two levels down, so a name that climbs one or two steps still lands under the TempDir,
        // where outside() finds it.
        const fs::path folder = fs::path(dir.path()) / "deep" / "in";
        fs::create_directories(folder);
        try {
            unpack_carried_files(source_of(c.stream), c.totals, folder);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.what << ": read without complaint";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
        }
        // "deep" is itself outside the folder, so it is the one entry expected. Files left inside
        // the folder by a refused stream are not looked at.
        EXPECT_EQ(outside(dir.path(), folder), (std::vector<std::string>{(fs::path(dir.path()) / "deep").string()}))
            << c.what;
    }
    // The good stream itself reads.
    TempDir dir;
    // The counterpart to the refusals: it shows that the hand-made layout is one the reader
    // accepts, so the cases above fail for their own defects.
    EXPECT_EQ(unpack_carried_files(source_of(good_z), {1, 5}, dir.path()), (std::vector<std::string>{"a.txt"}));
}

}  // namespace
}  // namespace ruvo::setup
