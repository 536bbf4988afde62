// The single instance on Windows: the named pipe's name, a first instance in this
// process, and later starts as real processes handing their files over the pipe.
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <thread>

#include "sha256.h"
#include "single_instance.h"
#include "unique_handle.h"
#include "wide_text.h"
#include "windows_support.h"

namespace ruvo {
namespace {

using namespace test;
using namespace std::chrono_literals;

std::string unique_name() {
    static int counter = 0;
    return "\\\\.\\pipe\\quib-ruvo-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

std::string host() {
    return program_folder() + "\\ruvo-shell-host.exe";
}

// What a server thread reaches; it runs for the life of the test runner, so this is
// kept as long.
struct Served {
    Shell shell;
    std::atomic<int> announced{0};
};

Served& new_served() {
    static std::list<Served> kept;
    return kept.emplace_back();
}

// A first instance made in this process, its server on a thread of its own, as the
// editor runs it; the announcements counted.
class FirstInstance {
  public:
    FirstInstance() : name_(unique_name()) {
        Decision decision = decide_instance(name_, {}, Clock::now() + decision_window);
        role_ = decision.role;
        if (role_ != Role::first) return;
        std::thread(serve_hand_overs, std::move(decision.listener), std::ref(served.shell),
                    [&announced = served.announced] { ++announced; })
            .detach();
    }
    const std::string& name() const { return name_; }
    Role role() const { return role_; }

    Served& served = new_served();
    Shell& shell = served.shell;
    std::atomic<int>& announced = served.announced;

  private:
    std::string name_;
    Role role_ = Role::standalone;
};

TEST(WindowsPipeName, PrefixUserHashAndSession) {
    const UserId user{1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0};
    EXPECT_EQ(pipe_name_for(user, 1),
              "\\\\.\\pipe\\quib-ruvo-" +
                  sha256_hex(std::string(user.begin(), user.end())).substr(0, 16) + "-1");
    EXPECT_NE(pipe_name_for(user, 1), pipe_name_for(user, 2));
    EXPECT_NE(pipe_name_for(user, 1), pipe_name_for(UserId{1, 5, 0, 0, 0, 0, 0, 5, 22}, 1));
    // This process's own name: its user's identifier read from its token.
    EXPECT_NE(pipe_name(), pipe_name_for({}, login_session()));
    EXPECT_TRUE(pipe_name().starts_with("\\\\.\\pipe\\quib-ruvo-")) << pipe_name();
}

TEST(WindowsPipeName, AnUnreadableUserIsNobodysUser) {
    EXPECT_FALSE(same_user({}, {}));
    EXPECT_FALSE(same_user({1, 2}, {}));
    EXPECT_FALSE(same_user({1, 2}, {1, 3}));
    EXPECT_TRUE(same_user({1, 2}, {1, 2}));
}

TEST(WindowsHandOver, ASecondStartHandsItsFilesToTheFirstAndEnds) {
    FirstInstance first;
    ASSERT_EQ(first.role(), Role::first);
    TempDir dir;
    const std::string sheet = dir / "Handed.qib";
    const std::string text = dir / "notes.txt";
    write_file_text(sheet, "PK");
    write_file_text(text, "words");

    const auto second = run_program(host(), {"--pipe=" + first.name(), sheet, "relative.qib", text});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exit_code, 0u);
    EXPECT_EQ(second->output, "{\"role\":\"handed_over\"}\r\n");
    EXPECT_EQ(first.announced, 1);
    EXPECT_EQ(first.shell.startup.take(), std::vector<std::string>{sheet});
    EXPECT_TRUE(first.shell.granted.contains(sheet));

    // With no files, the start still reaches the first instance, which comes forward.
    const auto third = run_program(host(), {"--pipe=" + first.name()});
    ASSERT_TRUE(third);
    EXPECT_EQ(third->output, "{\"role\":\"handed_over\"}\r\n");
    EXPECT_EQ(first.announced, 2);
    EXPECT_TRUE(first.shell.startup.take().empty());
}

TEST(WindowsHandOver, AnOversizedMessageGetsNoReplyAndTheServerGoesOn) {
    FirstInstance first;
    ASSERT_EQ(first.role(), Role::first);
    {
        UniqueHandle pipe(::CreateFileW(widen(first.name()).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(pipe);
        const std::uint8_t too_long[4] = {0x01, 0x00, 0x01, 0x00};  // 65537
        DWORD n = 0;
        ASSERT_TRUE(::WriteFile(pipe.get(), too_long, 4, &n, nullptr));
        std::uint8_t reply = 0;
        // The server closes its end without a word.
        EXPECT_FALSE(::ReadFile(pipe.get(), &reply, 1, &n, nullptr) && n == 1);
    }
    EXPECT_EQ(first.announced, 0);
    const auto later = run_program(host(), {"--pipe=" + first.name()});
    ASSERT_TRUE(later);
    EXPECT_EQ(later->output, "{\"role\":\"handed_over\"}\r\n");
    EXPECT_EQ(first.announced, 1);
}

TEST(WindowsHandOver, AStartWithNoFirstInstanceBecomesTheFirst) {
    const auto start = run_program(host(), {"--pipe=" + unique_name()});
    ASSERT_TRUE(start);
    EXPECT_EQ(start->exit_code, 0u);
    EXPECT_EQ(start->output, "{\"role\":\"first\"}\r\n");
}

}  // namespace
}  // namespace ruvo
