// Two editor processes saving one file at the same moment: each answer is true.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/src/shell_commands.h"
#include "shell/tests/test_support.h"

namespace ruvo {
namespace {

// The children are forked after the grant and the command table are made, so each has its own copy
// of both and only the file system is shared between them.
TEST(ConcurrentSaves, BothLandOneAfterTheOtherAndEachOkIsTrue) {
    test::TempDir dir;
    const std::string path = dir / "shared.qib";
    test::write_file_text(path, "old");
    Shell shell;
    shell.granted.grant(path);
    CommandTable table;
    add_shell_commands(table, shell);
    // One letter fills each version, a mebibyte long, so a file mixed from both saves would equal
    // neither.
    const std::string versions[2] = {std::string(1 << 20, 'a'), std::string(1 << 20, 'b')};

    for (int round = 0; round < 20; ++round) {
        // Both children wait at the gate; closing it lets them go at once.
        int gate[2], answers[2];
        ASSERT_EQ(::pipe(gate), 0);
        ASSERT_EQ(::pipe(answers), 0);
        pid_t children[2];
        for (int v = 0; v < 2; ++v) {
            children[v] = ::fork();
            if (children[v] == 0) {
                ::close(gate[1]);
                // Nothing is written to the gate: this read returns at end of file, once every
                // process has closed its write end. That is why the child closes its own copy
                // first.
                char c;
                (void)::read(gate[0], &c, 1);
                const Reply reply = table.call(
                    "write_file",
                    test::raw(versions[v], {{"x-path", test::encode_uri_component(path)}}));
                const auto* answer = std::get_if<Json>(&reply);
                // One short line for each child, such as 0{"status":"ok"}, goes out in a single
                // write, so the two lines cannot mix in the pipe.
                const std::string line =
                    std::to_string(v) + (answer ? answer->dump() : "failed") + "\n";
                (void)::write(answers[1], line.data(), line.size());
                ::_exit(0);
            }
        }
        ::close(gate[0]);
        ::close(answers[1]);
        ::close(gate[1]);
        for (const pid_t child : children)
            ::waitpid(child, nullptr, 0);
        std::string said;
        char buffer[4096];
        // The loop ends when read returns 0, which needs the parent's own write end closed as well
        // as the children gone.
        for (ssize_t n; (n = ::read(answers[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
        ::close(answers[0]);

        // Each waits for the other's rename, so both land, one after the other; and
        // whatever either says is so.
        int answered = 0;
        for (std::size_t start = 0, end; (end = said.find('\n', start)) != std::string::npos;
             start = end + 1, ++answered) {
            const int v = said[start] - '0';
            // With exceptions off, the word "failed" parses to a discarded value, which fails the
            // comparison below instead of throwing.
            const Json answer = Json::parse(said.substr(start + 1, end - start - 1), nullptr, false);
            EXPECT_EQ(answer, Json({{"status", "ok"}})) << "round " << round << ", save " << v;
            if (answer.is_object() && answer.contains("kept")) {
                EXPECT_EQ(test::read_file_text(answer["kept"]), versions[v]) << "round " << round;
            }
        }
        EXPECT_EQ(answered, 2) << "round " << round;
        // Which save came last is not fixed, so either version passes, but only whole.
        const std::string now = test::read_file_text(path);
        EXPECT_TRUE(now == versions[0] || now == versions[1])
            << "round " << round << ": the file holds " << now.size() << " bytes of neither";
        EXPECT_FALSE(test::exists(path + ".ruvo-saving")) << "round " << round;
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace ruvo
