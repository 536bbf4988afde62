// The single instance on Windows: the named pipe's name, and a first instance in this
// process that a client breaking the message's limit cannot stop. The hand-over between
// real processes is in contracts_test.cpp.
#include <gtest/gtest.h>

#include "shell/src/sha256.h"
#include "shell/src/single_instance.h"
#include "shell/src/unique_handle.h"
#include "shell/src/wide_text.h"
#include "shell/tests/first_instance.h"
#include "shell/tests/windows_support.h"

namespace ruvo {
namespace {

using namespace test;
using namespace std::chrono_literals;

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
    const auto later = run_program(shell_host(), {"--pipe=" + first.name()});
    ASSERT_TRUE(later);
    EXPECT_EQ(later->output, "{\"role\":\"handed_over\"}\r\n");
    EXPECT_EQ(first.announced, 1);
}

}  // namespace
}  // namespace ruvo
