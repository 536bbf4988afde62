// The helpers that are the same on every system.
#include "shell/tests/test_support.h"

#include <thread>

#include "shell/src/shell_commands.h"

namespace ruvo::test {

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

ShellFixture::ShellFixture() {
    add_shell_commands(table, shell);
}

}  // namespace ruvo::test
