#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "setup/shell/src/setup_process.h"
#include "shell/src/text.h"
#include "shell/src/unique_fd.h"

extern char** environ;

namespace ruvo::setup {

namespace {

// Everything the child needs is made before the fork: after it, only calls that are
// safe between fork and exec.
struct Argv {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    Argv(const std::string& name, const std::vector<std::string>& args) : strings{name} {
        strings.insert(strings.end(), args.begin(), args.end());
        for (auto& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

// Forks; the child runs `exec` and, when that returns, sends its errno down a pipe that
// closes on a good exec. The parent learns whether the start worked.
template <typename Exec>
std::variant<pid_t, SystemError> fork_exec(Exec exec) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return SystemError(errno);
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0) return SystemError(errno);
    if (pid == 0) {
        exec();
        const int err = errno;
        [[maybe_unused]] auto n = ::write(write_end.get(), &err, sizeof err);
        ::_exit(127);
    }
    write_end.reset();
    int err = 0;
    ssize_t n;
    do n = ::read(read_end.get(), &err, sizeof err);
    while (n < 0 && errno == EINTR);
    if (n == sizeof err) {
        ::waitpid(pid, nullptr, 0);
        return SystemError(err);
    }
    return pid;
}

}  // namespace

Process::Process(Process&& other) noexcept : id_(std::exchange(other.id_, no_process_id)) {}

Process& Process::operator=(Process&& other) noexcept {
    std::swap(id_, other.id_);
    return *this;
}

// A process dropped before its end is left to run; only its zombie is avoided by the
// owner waiting, which every caller here does.
Process::~Process() = default;

std::variant<Process, SystemError> Process::start(const std::string& path,
                                                  const std::vector<std::string>& args) {
    Argv argv(path, args);
    auto started = fork_exec([&] { ::execvpe(path.c_str(), argv.pointers.data(), environ); });
    if (started.index() == 1) return std::get<1>(started);
    return Process({}, std::get<0>(started));
}

std::variant<Process, SystemError> Process::start_fd(ProgramFile fd, const std::string& name,
                                                     const std::vector<std::string>& args) {
    Argv argv(name, args);
    auto started = fork_exec([&] {
        // A script is read by its interpreter through /dev/fd, so the descriptor must
        // outlive the exec.
        ::fcntl(fd, F_SETFD, 0);
        ::fexecve(fd, argv.pointers.data(), environ);
    });
    if (started.index() == 1) return std::get<1>(started);
    return Process({}, std::get<0>(started));
}

Process::Status Process::ask(bool wait) {
    if (id_ < 0) return {true, 0, {}};
    int status = 0;
    pid_t got;
    do got = ::waitpid(id_, &status, wait ? 0 : WNOHANG);
    while (got < 0 && errno == EINTR);
    if (got < 0) return {false, 0, SystemError(errno)};
    if (got == 0) return {false, 0, {}};
    id_ = no_process_id;
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status), {}};
    return {true, 128 + WTERMSIG(status), {}};
}

bool Process::kill() {
    return id_ >= 0 && ::kill(id_, SIGKILL) == 0;
}

ProcessId Process::pid() const {
    return id_;
}

std::optional<SystemError> start_detached(const std::string& path,
                                          const std::vector<std::string>& args) {
    Argv argv(path, args);
    // The middle child starts the program and ends at once, so the program is
    // nobody's child here and leaves no zombie behind.
    auto started = fork_exec([&] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t grandchild = ::fork();
        if (grandchild < 0) return;
        if (grandchild == 0) {
            ::close(fds[0]);
            ::setsid();
            ::execvpe(path.c_str(), argv.pointers.data(), environ);
            const int err = errno;
            [[maybe_unused]] auto n = ::write(fds[1], &err, sizeof err);
            ::_exit(127);
        }
        ::close(fds[1]);
        int err = 0;
        ssize_t n;
        do n = ::read(fds[0], &err, sizeof err);
        while (n < 0 && errno == EINTR);
        if (n == sizeof err) {
            errno = err;
            return;
        }
        ::_exit(0);
    });
    if (started.index() == 1) return std::get<1>(started);
    ::waitpid(std::get<0>(started), nullptr, 0);
    return std::nullopt;
}

std::optional<SystemError> show_in_file_manager(const std::string& file) {
    // The desktop's file manager is opened on the folder; it has no common way here to
    // select the file.
    const std::size_t slash = file.rfind('/');
    return start_detached("xdg-open", {slash == std::string::npos ? std::string(".")
                                       : slash == 0                ? std::string("/")
                                                                   : file.substr(0, slash)});
}

}  // namespace ruvo::setup
