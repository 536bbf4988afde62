// What holds on every system, written once and run by each system's test runner: a
// save replaces the file durably and leaves no copy, a bounded read takes only an
// ordinary file within its bound, and a later start hands its files to the first.
#include <gtest/gtest.h>

#include "shell/src/file_access.h"
#include "shell/src/sha256.h"
#include "shell/tests/first_instance.h"
#include "shell/tests/test_support.h"

namespace ruvo {
namespace {

using namespace test;

class FileContract : public ::testing::Test, public ShellFixture {
  protected:
    Reply save(const std::string& path, std::string_view bytes) {
        return call("write_file", raw(bytes, {{"x-path", encode_uri_component(path)}}));
    }

    TempDir dir;
};

TEST_F(FileContract, SaveReplacesTheFileDurablyAndLeavesNoCopy) {
    const std::string sheet = dir / "Sheet.qib";
    write_file_text(sheet, "old bytes, longer than the new");
    shell.granted.grant(sheet);
    EXPECT_EQ(json_of(save(sheet, "new")), (Json{{"status", "ok"}}));
    EXPECT_EQ(read_file_text(sheet), "new");
    EXPECT_FALSE(exists(sheet + ".ruvo-saving"));
    EXPECT_EQ(json_of(call("file_hash", args({{"path", sheet}}))), sha256_hex("new"));

    // A new file, and a copy left by an earlier refused save that the next save reuses.
    const std::string fresh = dir / "Fresh.qib";
    shell.granted.grant(fresh);
    write_file_text(fresh + ".ruvo-saving", "left over");
    EXPECT_EQ(json_of(save(fresh, "made")), (Json{{"status", "ok"}}));
    EXPECT_EQ(read_file_text(fresh), "made");
    EXPECT_FALSE(exists(fresh + ".ruvo-saving"));
}

// A bounded read takes only an ordinary file within its bound; a folder, a device or a
// file past the bound is refused with the person's sentence, before it is read.
TEST(FileAccessContract, OnlyOrdinaryFilesWithinTheBoundAreRead) {
    TempDir dir;
    const std::string file = dir / "sheet.qib";
    write_file_text(file, "PK12345678");
    const Bytes whole = read_whole_file(file, 10);
    EXPECT_EQ(std::string(whole.begin(), whole.end()), "PK12345678");

    struct Case {
        std::string path;
        std::uint64_t limit;
        std::string says;  // empty: the system's own error text
    };
    const Case cases[] = {
        {file, 9, std::string(too_large_text)},
        {dir.path(), own_file_read_limit, ""},
        {null_device(), own_file_read_limit, std::string(not_ordinary_text)},
        {dir / "missing.qib", own_file_read_limit, ""},
    };
    for (const Case& c : cases) {
        try {
            read_whole_file(c.path, c.limit);
            ADD_FAILURE() << c.path << " was read";
        } catch (const SystemError& e) {
            if (c.says.empty())
                EXPECT_NE(e.code(), 0) << c.path << ": " << e.what();
            else
                EXPECT_EQ(e.what(), c.says) << c.path;
        }
    }
}

std::string role_line(std::string_view role) {
    return "{\"role\":\"" + std::string(role) + "\"}" + std::string(line_end);
}

TEST(HandOverContract, ASecondStartHandsItsFilesToTheFirstAndEnds) {
    FirstInstance first;
    ASSERT_EQ(first.role(), Role::first);
    TempDir dir;
    const std::string sheet = dir / "Handed.qib";
    const std::string text = dir / "notes.txt";
    write_file_text(sheet, "PK");
    write_file_text(text, "words");

    const auto second =
        run_program(shell_host(), {"--pipe=" + first.name(), sheet, "relative.qib", text});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exit_code, 0u);
    EXPECT_EQ(second->output, role_line("handed_over"));
    EXPECT_EQ(first.announced, 1);
    EXPECT_EQ(first.shell.startup.take(), std::vector<std::string>{sheet});
    EXPECT_TRUE(first.shell.granted.contains(sheet));

    // With no files, the start still reaches the first instance, which comes forward.
    const auto third = run_program(shell_host(), {"--pipe=" + first.name()});
    ASSERT_TRUE(third);
    EXPECT_EQ(third->output, role_line("handed_over"));
    EXPECT_EQ(first.announced, 2);
    EXPECT_TRUE(first.shell.startup.take().empty());
}

TEST(HandOverContract, AStartWithNoFirstInstanceBecomesTheFirst) {
    const auto start = run_program(shell_host(), {"--pipe=" + unique_pipe_name()});
    ASSERT_TRUE(start);
    EXPECT_EQ(start->exit_code, 0u);
    EXPECT_EQ(start->output, role_line("first"));
}

}  // namespace
}  // namespace ruvo
