// Starting programs: the engine and the uninstaller, which are waited for, and the
// editor and the file manager, which are not. Arguments are passed one by one; no shell
// ever reads them. A name without a slash is looked up in PATH.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ruvo::setup {

class Process {
  public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Starts `path` with `args`; the answer is the process or the system's error text.
    static std::variant<Process, std::string> start(const std::string& path,
                                                    const std::vector<std::string>& args);
    // Starts the very file open at `fd` (`name` is its argument zero), so no other file
    // that takes its name meanwhile can be started instead.
    static std::variant<Process, std::string> start_fd(int fd, const std::string& name,
                                                       const std::vector<std::string>& args);

    struct Status {
        bool ended = false;
        int code = 0;       // the exit code when ended (128 + the signal for a killed one)
        std::string error;  // set when the process could not be asked
    };
    // Asks without waiting.
    Status poll();
    // Waits for the end, without limit.
    Status wait();
    pid_t pid() const { return pid_; }

  private:
    explicit Process(pid_t pid) : pid_(pid) {}
    Status reap(int options);
    pid_t pid_ = -1;
};

// Starts a program that is not waited for (and leaves no zombie behind); none, or the
// system's error text.
std::optional<std::string> start_detached(const std::string& path,
                                          const std::vector<std::string>& args);

}  // namespace ruvo::setup
