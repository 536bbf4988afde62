// A save killed at random moments leaves the sheet holding exactly the old bytes or
// exactly the new ones, never a mixture or a part.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "shell/src/shell_commands.h"
#include "shell/tests/test_support.h"

namespace ruvo {
namespace {

using Clock = std::chrono::steady_clock;

// Forks children that save an 8 MiB sheet through the write_file command, kills them after random
// delays and reads the file back once they are gone. Both versions have the same size and come
// from one formula with seeds 'A' and 'a', so they differ by 32 at every offset and a mixed file
// matches neither. A single undisturbed save is timed first and sets the range of delays.
// Whichever version a trial leaves on disk is the old one for the next, which saves the other.
std::string sheet_bytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + (i * 31 + i / 4096) % 61);
    return bytes;
}

TEST(SaveCrash, KilledSavesLeaveOldOrNewBytes) {
    test::TempDir dir;
    const std::string path = dir / "large.qib";
    const std::string versions[2] = {sheet_bytes(8 << 20, 'A'), sheet_bytes(8 << 20, 'a')};
    test::write_file_text(path, versions[0]);

    Shell shell;
    shell.granted.grant(path);
    CommandTable table;
    add_shell_commands(table, shell);
    Request saves[2];
    for (int v = 0; v < 2; ++v)
        saves[v] = test::raw(versions[v], {{"x-path", test::encode_uri_component(path)}});

    // Starts a child that saves version `v`; its pid.
    const auto start_save = [&](int v) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child runs this in its own copy of the test. _exit then ends it on the spot, so
            // it never goes on into the parent's loop or removes the folder.
            const Reply reply = table.call("write_file", saves[v]);
            const auto* answer = std::get_if<Json>(&reply);
            ::_exit(answer && (*answer)["status"] == "ok" ? 0 : 1);
        }
        return pid;
    };
    const auto finish = [](pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    };

    // One save left alone tells how long a save takes here.
    const auto t0 = Clock::now();
    ASSERT_EQ(finish(start_save(1)), 0);
    const auto save_time = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
    ASSERT_EQ(test::read_file_text(path), versions[1]);
    int current = 1;

    std::mt19937 random(20261214);
    // Delays reach a quarter past the timed save: a 40 ms save draws from 0 to 50 ms, so some
    // children may finish first.
    std::uniform_int_distribution<long> moment(0, save_time.count() * 5 / 4);
    const auto stop_at = Clock::now() + std::chrono::seconds(3);
    int trials = 0, killed_before = 0, killed_after = 0, finished = 0;
    while (trials < 60 && Clock::now() < stop_at) {
        ++trials;
        const int next = 1 - current;
        const pid_t pid = start_save(next);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, SIGKILL);
        // A child that had already ended stays unreaped until here, so the kill could not hit a
        // reused pid, and the status still shows its normal exit.
        const int status = finish(pid);

        const std::string now = test::read_file_text(path);
        const bool old_bytes = now == versions[current];
        const bool new_bytes = now == versions[next];
        ASSERT_TRUE(old_bytes || new_bytes) << "trial " << trials << ": the sheet holds "
                                            << now.size() << " bytes of neither version";
        if (WIFEXITED(status)) {
            ASSERT_TRUE(new_bytes) << "a save that reported ok left the old bytes";
            ++finished;
        } else {
            ++(new_bytes ? killed_after : killed_before);
        }
        if (new_bytes) current = next;
    }
    std::cout << "save of 8 MiB: " << save_time.count() / 1000 << " ms; " << trials
              << " trials: " << killed_before << " killed before the rename, " << killed_after
              << " killed after it, " << finished << " finished\n";
    EXPECT_GT(killed_before, 0) << "no kill landed inside a save; the moments are off";
}

}  // namespace
}  // namespace ruvo
