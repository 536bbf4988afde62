// The single instance on Windows: the named pipe's name and whose it is. The hand-over,
// its server's handling of one client included, is in contracts_test.cpp.
#include <gtest/gtest.h>

#include "shell/src/sha256.h"
#include "shell/src/single_instance.h"
#include "shell/tests/windows_support.h"

namespace ruvo {
namespace {

using namespace test;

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

}  // namespace
}  // namespace ruvo
