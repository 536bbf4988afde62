// What holds on every system, written once and run by each system's test runner: a
// save replaces the file durably and leaves no copy, a bounded read takes only an
// ordinary file within its bound, the first instance's server takes one client's files
// only by the rules, and a later start hands its files to the first.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "shell/src/file_access.h"
#include "shell/src/hand_over_channel.h"
#include "shell/src/sha256.h"
#include "shell/tests/first_instance.h"
#include "shell/tests/test_support.h"

namespace ruvo {
namespace {

using namespace test;
using namespace std::string_literals;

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

Bytes length_only(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}

// What the other end sends back before it closes: the reply byte, or nothing.
std::string reply_on(const Connection& end) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::string got;
    std::uint8_t c = 0;
    while (receive_exact(end, &c, 1, deadline))
        got.push_back(static_cast<char>(c));
    return got;
}

TEST(HandOverMessage, LengthThenArgumentsJoinedByNul) {
    const Bytes message = encode_hand_over({"/a.qib", "b\xFF"});
    const std::string text = "/a.qib\0b\xFF"s;  // a name that is not UTF-8 keeps its bytes
    EXPECT_EQ(message, [&] {
        Bytes want = length_only(static_cast<std::uint32_t>(text.size()));
        want.insert(want.end(), text.begin(), text.end());
        return want;
    }());
    EXPECT_EQ(split_hand_over_text("\0/a.qib\0\0b\xFF\0"s),
              (std::vector<std::string>{"/a.qib", "b\xFF"}));
    EXPECT_TRUE(split_hand_over_text("").empty());
}

class ServerSide : public ::testing::Test {
  protected:
    // Sends `bytes` from a client end while the server handles it (a message near the
    // limit is more than a pipe holds unread), then answers the reply.
    std::string exchange(const Bytes& bytes, const UserId& own = own_user(),
                         const std::function<void()>& announce = {}) {
        HandOverEnds ends = hand_over_ends();
        std::thread client([&] {
            (void)send_all(ends.client, bytes.data(), bytes.size(), Clock::now() + decision_window);
        });
        handle_hand_over(std::move(ends.server), shell,
                         announce ? announce : [&] { ++announced; }, own);
        client.join();
        return reply_on(ends.client);
    }

    TempDir dir;
    Shell shell;
    int announced = 0;
};

TEST_F(ServerSide, AcceptsOnlyFullPathsOfExistingSheets) {
    const std::string sheet = dir / "a.qib", text = dir / "a.txt", folder = dir / "f.qib";
    write_file_text(sheet, "s");
    write_file_text(text, "t");
    std::filesystem::create_directory(folder);
    const Bytes message =
        encode_hand_over({sheet, "a.qib", text, dir / "missing.qib", folder, sheet});
    EXPECT_EQ(exchange(message), "\x01");
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(shell.startup.take(), (std::vector<std::string>{sheet, sheet}));
    EXPECT_TRUE(shell.granted.contains(sheet));
    EXPECT_FALSE(shell.granted.contains(folder));
    EXPECT_FALSE(shell.granted.contains(dir / "missing.qib"));
}

TEST_F(ServerSide, EmptyMessageStillAnnouncesAndReplies) {
    EXPECT_EQ(exchange(length_only(0)), "\x01");
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(shell.startup.take().empty());
}

TEST_F(ServerSide, TheLimitIs65536Bytes) {
    Bytes at_limit = length_only(65536);
    at_limit.resize(4 + 65536, 0);
    EXPECT_EQ(exchange(at_limit), "\x01");

    Bytes over = length_only(65537);
    over.resize(4 + 65537, 0);
    EXPECT_EQ(exchange(over), "");
    EXPECT_EQ(announced, 1);
}

TEST_F(ServerSide, AnotherUserIsClosedWithoutReply) {
    const std::string sheet = dir / "a.qib";
    write_file_text(sheet, "s");
    EXPECT_EQ(exchange(encode_hand_over({sheet}), another_user()), "");
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(shell.startup.take().empty());
    EXPECT_FALSE(shell.granted.contains(sheet));
}

TEST_F(ServerSide, AShortMessageIsDroppedWithoutReply) {
    Bytes cut = length_only(10);
    cut.push_back('x');
    HandOverEnds ends = hand_over_ends();
    ASSERT_TRUE(send_all(ends.client, cut.data(), cut.size(), Clock::now() + decision_window));
    stop_sending(ends.client);
    handle_hand_over(
        std::move(ends.server), shell, [&] { ++announced; }, own_user());
    EXPECT_EQ(reply_on(ends.client), "");
    EXPECT_EQ(announced, 0);
}

TEST_F(ServerSide, AWindowThatCannotBeBroughtForwardStillGetsAReply) {
    const std::string sheet = dir / "a.qib";
    write_file_text(sheet, "s");
    // On the server's thread an escaping failure would end the whole editor.
    EXPECT_EQ(exchange(encode_hand_over({sheet}), own_user(),
                       [] { throw std::runtime_error("no window"); }),
              "\x01");
    EXPECT_EQ(shell.startup.take(), std::vector<std::string>{sheet});
}

TEST_F(ServerSide, AStartThatGaveUpWaitingIsNotTakenToo) {
    // Its three seconds passed before the server reached it: it has opened its own
    // window with the sheet, so taking the sheet here too would open it twice.
    const std::string sheet = dir / "a.qib";
    write_file_text(sheet, "s");
    HandOverEnds ends = hand_over_ends();
    const Bytes message = encode_hand_over({sheet});
    ASSERT_TRUE(send_all(ends.client, message.data(), message.size(),
                         Clock::now() + decision_window));
    ends.client.reset();
    handle_hand_over(
        std::move(ends.server), shell, [&] { ++announced; }, own_user());
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(shell.startup.take().empty());
    EXPECT_FALSE(shell.granted.contains(sheet));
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

TEST(HandOverContract, AMessageOverTheLimitGetsNoReplyAndTheServerGoesOn) {
    FirstInstance first;
    ASSERT_EQ(first.role(), Role::first);
    {
        const Connection client = connect_to_instance(first.name());
        ASSERT_TRUE(client);
        ASSERT_TRUE(ready_for_exchange(client));
        Bytes over = length_only(65537);
        over.resize(4 + 65537, 'x');
        // The server closes its end once it has read the length, so the rest may not go.
        (void)send_all(client, over.data(), over.size(), Clock::now() + decision_window);
        EXPECT_EQ(reply_on(client), "");
    }
    EXPECT_EQ(first.announced, 0);

    TempDir dir;
    const std::string sheet = dir / "a.qib";
    write_file_text(sheet, "PK");
    const auto later = run_program(shell_host(), {"--pipe=" + first.name(), sheet});
    ASSERT_TRUE(later);
    EXPECT_EQ(later->output, role_line("handed_over"));
    EXPECT_EQ(first.announced, 1);
    EXPECT_EQ(first.shell.startup.take(), std::vector<std::string>{sheet});
}

TEST(HandOverContract, AStartWithNoFirstInstanceBecomesTheFirst) {
    const auto start = run_program(shell_host(), {"--pipe=" + unique_pipe_name()});
    ASSERT_TRUE(start);
    EXPECT_EQ(start->exit_code, 0u);
    EXPECT_EQ(start->output, role_line("first"));
}

}  // namespace
}  // namespace ruvo
