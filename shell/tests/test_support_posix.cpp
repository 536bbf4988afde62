/*
 * Gives the tests their files, environment and sockets on POSIX, and runs other processes for
 * them. Programs are started with posix_spawn and talk through pipes, either once to their end or
 * as a Child that exchanges JSON lines with the test. Work under another user id runs in a fork of
 * the test itself, which needs root. Settings that belong to the whole process, such as
 * environment variables and the file size limit, are saved first and put back after, and started
 * programs inherit them as they stand at that moment.
 */
#include "shell/tests/posix_support.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/src/hand_over_channel.h"
#include "shell/src/single_instance.h"

extern char** environ;

namespace ruvo::test {

TempDir::TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ruvo-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so the pattern has become the real
    // path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors go into ec and are dropped, because a destructor must not throw.
    std::error_code ec;
    // Folders a test made read-only must become writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so without the second test a link to a folder elsewhere
        // would have its target's permissions changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // old_ stays empty for a variable that was not set, which is not the same as set to "": the
    // destructor then unsets it.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

void write_file_text(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream all;
    // An empty file makes this insertion set the fail bit on `all`, but str() still gives the
    // empty string.
    all << in.rdbuf();
    return all.str();
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::string TempDir::operator/(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

std::string null_device() {
    return "/dev/null";
}

const std::string_view line_end = "\n";

std::string program_folder() {
    // The link names the running binary itself, whatever the current folder or argv[0] is.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return self.substr(0, self.rfind('/'));
}

std::string program_beside(std::string_view name) {
    return program_folder() + "/" + std::string(name);
}

std::string unique_pipe_name() {
    static int counter = 0;
    return "quib-ruvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Builds a file socket's address when XDG_RUNTIME_DIR is set and not empty, and an abstract one
// otherwise; tests set the variable to "" to get the second.
std::pair<sockaddr_un, socklen_t> instance_address(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        const std::string file = std::string(runtime) + "/" + name;
        std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
        return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + file.size() + 1)};
    }
    // An abstract name starts with a zero byte, left by the zeroed struct, and has no terminator.
    // Each byte within the length counts as part of it, so a 5-byte name gives the offset + 1 + 5
    // and not the whole struct.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}

Connection connect_to_instance(const std::string& name) {
    const auto [address, length] = instance_address(name);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return {};
    return fd;
}

HandOverEnds hand_over_ends() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ADD_FAILURE() << "no socket pair: " << std::strerror(errno);
        return {};
    }
    HandOverEnds made{UniqueFd(ends[0]), UniqueFd(ends[1])};
    ready_for_exchange(made.client);
    return made;
}

void stop_sending(const Connection& client) {
    ::shutdown(client.get(), SHUT_WR);
}

UserId another_user() {
    return own_user() + 1;
}

std::optional<Finished> run_program(const std::string& program,
                                    const std::vector<std::string>& args,
                                    unsigned long wait_ms) {
    int output[2];
    // Close-on-exec keeps these ends out of the started program; the copy that dup2 makes on its
    // standard output does not carry the flag.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "running " << program << ": pipe failed, errno " << errno;
        return std::nullopt;
    }
    UniqueFd read_end(output[0]), write_end(output[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into `strings`, so it must be complete before this loop and unchanged
    // until the spawn.
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The reader sees the end of the output only when no write end is open, so with this one left
    // open the join below would hang.
    write_end.reset();
    if (err != 0) {
        ADD_FAILURE() << "running " << program << ": posix_spawn failed, errno " << err;
        return std::nullopt;
    }

    Finished finished;
    // Output is drained while the loop below waits. Otherwise a program that fills the pipe would
    // block in its write and seem to time out.
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(read_end.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) finished.output.append(buffer, static_cast<std::size_t>(n));
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // `got` stays 0 after the kill, and that is how the check after the join knows the time ran
    // out.
    if (got == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // The reader appends to finished.output until it is joined, so the result may be used only
    // from here on.
    reader.join();
    if (got != pid) {
        ADD_FAILURE() << "running " << program << ": waiting (timed out)";
        return std::nullopt;
    }
    // A program ended by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
    finished.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return finished;
}

uid_t nobody_uid() {
    const passwd* entry = ::getpwnam("nobody");
    return entry ? entry->pw_uid : 65534;
}

pid_t start_as_nobody(const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const uid_t uid = nobody_uid();
        // The groups go first, since after setuid the process no longer has the right to change
        // them. 99 tells a failed switch from the result of `work`.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(99);
        ::_exit(work());
    }
    return pid;
}

// Returns once the child has reported over the pipe that `take` succeeded, so the caller can rely
// on the thing being held. `take` runs in the child's copy of memory and the caller's variables
// stay as they were. The child then sleeps, keeping what it took, until the caller kills and reaps
// it.
pid_t hold_as_nobody(const std::function<bool()>& take) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = start_as_nobody([&] {
        const char byte = take() ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1) return 1;
        ::pause();
        return 0;
    });
    char byte = 0;
    const bool taken = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    if (taken) return pid;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

int run_as_nobody(const std::function<int()>& work) {
    const pid_t pid = start_as_nobody(work);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void with_file_size_limit(std::size_t bytes, const std::function<void()>& work) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process; when it is ignored, a write past the limit fails with
    // EFBIG, which the tested code can then handle.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard one again.
    small.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) throw std::runtime_error("setrlimit failed");
    work();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
}

Child::Child(const std::vector<std::string>& argv) {
    int to_child[2], from_child[2];
    // With close-on-exec the program does not inherit the test's ends. If it held the write end of
    // its own standard input, it would never see that input end.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int err = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The members take the ends before the error check: when a constructor throws, its destructor
    // does not run, but the members' destructors do.
    in_.reset(to_child[1]);
    out_.reset(from_child[0]);
    if (err != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
    // Once reaped, the pid may belong to some other process, so it must not be signalled.
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Takes a line already buffered before looking at the time, and keeps what follows it for the next
// call: reading {"a":1}, a newline and {"b" returns the first object and leaves {"b" waiting.
// Gives none at the deadline or when the output ends, even if an unfinished line remains.
std::optional<Json> Child::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return Json::parse(line);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_.get(), POLLIN, 0};
        // A timeout or an interrupting signal leads back to the deadline check, which decides
        // whether to wait again.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

void Child::write_line(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(in_.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to the child");
}

// Asks every 5 ms. The first success reaps the child, so a later call finds nothing to wait for
// and returns none after its full timeout.
std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// Answers are matched by order alone, so one call must be finished before the next. Events read on
// the way are dropped; a test that expects one must take it with read_line first. The 10 seconds
// start afresh for each line.
Json Child::call(const std::string& command, Json arguments) {
    write_line(Json{{"command", command}, {"args", std::move(arguments)}}.dump());
    auto line = read_line(std::chrono::seconds(10));
    // Events may arrive between answers; the answer is the next line that is not one.
    while (line && line->contains("event"))
        line = read_line(std::chrono::seconds(10));
    if (!line) throw std::runtime_error("no answer to " + command);
    return *line;
}

}  // namespace ruvo::test
