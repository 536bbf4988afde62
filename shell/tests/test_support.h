// Helpers for the shell's tests: temporary folders, files, environment, command calls,
// and child processes with line-based pipes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "command_support.h"
#include "shell.h"
#include "unique_fd.h"

namespace ruvo::test {

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    std::string path_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

  private:
    std::string name_;
    std::optional<std::string> old_;
};

void write_file_text(const std::string& path, std::string_view bytes);
std::string read_file_text(const std::string& path);
bool exists(const std::string& path);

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

// Runs `work` with the file-size limit lowered to `bytes` (and its signal ignored, as
// the editor does), so a write stops part-way.
void with_file_size_limit(std::size_t bytes, const std::function<void()>& work);

// A shell with every command registered, for tests that call commands.
class ShellFixture {
  public:
    ShellFixture();
    Reply call(std::string_view name, const Request& request) const {
        return table.call(name, request);
    }

    Shell shell;
    CommandTable table;
};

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
