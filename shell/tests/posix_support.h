// Helpers for the POSIX build's own tests, beside those of test_support.h: work done as
// another user, a lowered file-size limit, and child processes with line-based pipes.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/src/command.h"
#include "shell/src/unique_fd.h"
#include "shell/tests/test_support.h"

namespace ruvo::test {

// Runs `work` in a forked child as the unprivileged user "nobody"; its exit status.
// Only for root (a second user cannot otherwise be made).
int run_as_nobody(const std::function<int()>& work);
// The same without waiting: the child's process id (the caller ends and reaps it).
pid_t start_as_nobody(const std::function<int()>& work);
// A child as "nobody" that runs `take` (say, binding a name) and then waits to be killed;
// its process id once `take` has answered true, else -1 (the child is gone then). The
// caller kills and reaps it.
pid_t hold_as_nobody(const std::function<bool()>& take);
uid_t nobody_uid();

// Where a start looks for the first instance serving `name`: a socket file in the runtime
// folder when there is one (the tests make their own), else the abstract name.
std::pair<sockaddr_un, socklen_t> instance_address(const std::string& name);

// Runs `work` with the file-size limit lowered to `bytes` (and its signal ignored, as
// the editor does), so a write stops part-way.
void with_file_size_limit(std::size_t bytes, const std::function<void()>& work);

// A child process with standard input and output on pipes.
class Child {
  public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next output line parsed as JSON; none when nothing came within `timeout`.
    std::optional<Json> read_line(std::chrono::milliseconds timeout);
    void write_line(const std::string& line);
    // The exit status when the child ended within `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // Sends a command and returns the answer line.
    Json call(const std::string& command, Json arguments = Json::object());
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    UniqueFd in_;
    UniqueFd out_;
    std::string buffered_;
};

}  // namespace ruvo::test
