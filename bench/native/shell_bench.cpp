// The shell's file speed against the usual tools, and the hand-over round trip:
//   file_hash of a 256 MB file      against `sha256sum` of the same file
//   write_file of 64 MB             against a plain write + fsync + rename done here
//   a second start handing over     from its start to its end, against a first instance
// The ratios print after the figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/src/shell_commands.h"
#include "shell/src/single_instance.h"
#include "shell/src/unique_fd.h"

extern char** environ;

namespace {

using ruvo::Json;

constexpr std::size_t hash_size = 256u << 20;
constexpr std::size_t write_size = 64u << 20;

struct Fixture {
    std::string dir;
    std::string hashed;  // the 256 MB file
    std::string saved;   // the 64 MB target of write_file
    std::string plain;   // the 64 MB target of the plain durable write
    ruvo::Bytes payload;
    ruvo::Request write_request;  // write_file of the payload to `saved`
    ruvo::Shell shell;
    ruvo::CommandTable table;

    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ruvo-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        hashed = dir + "/hashed.qib";
        saved = dir + "/saved.qib";
        plain = dir + "/plain.qib";
        std::mt19937_64 random(7);
        payload.resize(write_size);
        for (std::size_t i = 0; i < payload.size(); i += 8) {
            const auto word = random();
            std::memcpy(payload.data() + i, &word, 8);
        }
        ruvo::UniqueFd out(::open(hashed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        for (std::size_t done = 0; done < hash_size; done += payload.size())
            if (::write(out.get(), payload.data(), payload.size()) !=
                static_cast<ssize_t>(payload.size()))
                throw std::runtime_error("cannot write the benchmark file");
        // On the disk before any timing, so its write-back does not land in a save's fsync.
        ::fsync(out.get());
        ruvo::add_shell_commands(table, shell);
        shell.granted.grant(hashed);
        shell.granted.grant(saved);
        write_request.body = payload;
        // The page percent-encodes the path; here only its slashes need it.
        std::string encoded;
        for (char c : saved)
            encoded += c == '/' ? std::string("%2F") : std::string(1, c);
        write_request.headers["x-path"] = encoded;
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Starts a program with standard output going to `out` (and standard input from
// `in` when given); its pid.
pid_t spawn(const std::vector<std::string>& argv, const char* out, int in = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int finish(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The four compared jobs, each once; false when it failed.
bool our_file_hash(Fixture& f) {
    ruvo::Request request;
    request.body = Json{{"path", f.hashed}};
    const auto reply = f.table.call("file_hash", request);
    const auto* digest = std::get_if<Json>(&reply);
    return digest && digest->is_string();
}

bool sha256sum(Fixture& f) {
    return finish(spawn({"sha256sum", f.hashed}, "/dev/null")) == 0;
}

bool our_write_file(Fixture& f) {
    const auto reply = f.table.call("write_file", f.write_request);
    const auto* answer = std::get_if<Json>(&reply);
    return answer && (*answer)["status"] == "ok";
}

// The plain durable write: a copy beside, written, flushed, renamed, folder flushed.
bool plain_durable_write(Fixture& f) {
    const std::string copy = f.plain + ".tmp";
    ruvo::UniqueFd fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    std::size_t done = 0;
    while (done < f.payload.size()) {
        const ssize_t n = ::write(fd.get(), f.payload.data() + done, f.payload.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return false;
    fd.reset();
    if (::rename(copy.c_str(), f.plain.c_str()) != 0) return false;
    ruvo::UniqueFd dir(::open(f.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return ::fsync(dir.get()) == 0;
}

using Job = bool (*)(Fixture&);

void run_job(benchmark::State& state, Job job, std::size_t bytes) {
    auto& f = fixture();
    for (auto _ : state)
        if (!job(f)) state.SkipWithError("the job failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void file_hash_256mb(benchmark::State& state) {
    run_job(state, our_file_hash, hash_size);
}
void sha256sum_256mb(benchmark::State& state) {
    run_job(state, sha256sum, hash_size);
}
void write_file_64mb(benchmark::State& state) {
    run_job(state, our_write_file, write_size);
}
void plain_durable_write_64mb(benchmark::State& state) {
    run_job(state, plain_durable_write, write_size);
}

// The medians of `rounds` timings of each job, taken in turns, so that a machine busy
// with other work slows both alike (one benchmark after the other, a burst of load can
// fall on one alone); their ratio, a to b.
double ratio_in_turns(Job a, Job b, int rounds) {
    auto& f = fixture();
    std::vector<double> times[2];
    for (int round = 0; round < rounds; ++round) {
        // a, b, then b, a: neither always follows the other's leftover disk work.
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (round + turn) % 2;
            const auto start = std::chrono::steady_clock::now();
            if (!(which == 0 ? a : b)(f)) return 0;
            times[which].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    for (auto& t : times)
        std::sort(t.begin(), t.end());
    return times[0][times[0].size() / 2] / times[1][times[1].size() / 2];
}

// A first instance (the windowless host) for the hand-over benchmarks; ends with them.
struct FirstInstance {
    std::string name = "quib-ruvo-bench-" + std::to_string(::getpid());
    std::string log;
    ruvo::UniqueFd input;  // held open: the host runs until its input ends
    pid_t pid;
    explicit FirstInstance(const std::string& dir) : log(dir + "/first.out") {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        ruvo::UniqueFd read_end(ends[0]);
        input.reset(ends[1]);
        pid = spawn({RUVO_SHELL_HOST, "--pipe=" + name}, log.c_str(), read_end.get());
        // It prints its role once it owns the name.
        for (int i = 0; i < 1000 && std::filesystem::file_size(log) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // How many hand-overs it has announced.
    std::size_t handed() const {
        std::ifstream in(log);
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find("ruvo-handed") != std::string::npos;
        return n;
    }
    ~FirstInstance() {
        ::kill(pid, SIGKILL);
        finish(pid);
    }
};

FirstInstance& first_instance() {
    static FirstInstance first(fixture().dir);
    return first;
}

// The whole second start: a new process that hands one file over and ends.
void hand_over_second_start(benchmark::State& state) {
    auto& f = fixture();
    auto& first = first_instance();
    const std::string pipe = "--pipe=" + first.name;
    const std::size_t before = first.handed();
    for (auto _ : state) {
        if (finish(spawn({RUVO_SHELL_HOST, pipe, f.hashed}, "/dev/null")) != 0)
            state.SkipWithError("the second start failed");
    }
    if (first.handed() - before != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a start did not hand over");
}

// The exchange alone, without starting a process: connect, message, accept, reply.
void hand_over_exchange(benchmark::State& state) {
    auto& f = fixture();
    const std::string name = first_instance().name;
    for (auto _ : state) {
        const auto decision =
            ruvo::decide_instance(name, {f.hashed}, ruvo::Clock::now() + std::chrono::seconds(3));
        if (decision.role != ruvo::Role::handed_over) state.SkipWithError("no hand-over");
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred)
                median[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> median;  // in each benchmark's own unit
};

}  // namespace

// Medians of several repetitions: the machine is shared, and a disk flush is noisy.
#define SHELL_BENCHMARK(name)           \
    BENCHMARK(name)                     \
        ->Unit(benchmark::kMillisecond) \
        ->MinTime(0.5)                  \
        ->Repetitions(5)                \
        ->ReportAggregatesOnly(true)    \
        ->UseRealTime()
SHELL_BENCHMARK(file_hash_256mb);
SHELL_BENCHMARK(sha256sum_256mb);
SHELL_BENCHMARK(write_file_64mb);
SHELL_BENCHMARK(plain_durable_write_64mb);
SHELL_BENCHMARK(hand_over_second_start);
SHELL_BENCHMARK(hand_over_exchange)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& s = reporter.median;
    // Each ratio twice: from the medians above, and from the two jobs timed in turns.
    const auto ratio = [&](const char* a, const char* b, Job job_a, Job job_b, const char* label,
                           double goal) {
        if (!s.contains(a) || !s.contains(b)) return;
        std::printf("%-44s %.2fx median (goal: at most %.1fx)\n", label, s[a] / s[b], goal);
        constexpr int rounds = 7;
        const double in_turns = ratio_in_turns(job_a, job_b, rounds);
        if (in_turns > 0)
            std::printf("%-44s %.2fx median of %d rounds in turns\n", "", in_turns, rounds);
        else
            std::printf("%-44s a job failed when timed in turns\n", "");
    };
    std::printf("\n");
    // Google Benchmark's "Library was built as DEBUG" speaks of Debian's build of that
    // library (its timing loop only); what is measured here is ours, built as below.
#ifdef __OPTIMIZE__
    std::printf("%-44s %s, optimised\n", "ruvo_shell_bench built as:", RUVO_BUILD_TYPE);
#else
    std::printf("%-44s %s, NOT optimised: these figures mean little\n",
                "ruvo_shell_bench built as:", RUVO_BUILD_TYPE);
#endif
    ratio("file_hash_256mb", "sha256sum_256mb", our_file_hash, sha256sum,
          "file_hash / sha256sum:", 1.0);
    ratio("write_file_64mb", "plain_durable_write_64mb", our_write_file, plain_durable_write,
          "write_file / plain write+fsync+rename:", 1.2);
    if (s.contains("hand_over_second_start"))
        std::printf("%-44s %.2f ms median (goal: under 20 ms)\n",
                    "hand-over, second start to its end:", s["hand_over_second_start"]);
    if (s.contains("hand_over_exchange"))
        std::printf("%-44s %.3f ms median\n", "hand-over exchange alone (no process start):",
                    s["hand_over_exchange"] / 1000.0);
    benchmark::Shutdown();
    return 0;
}
