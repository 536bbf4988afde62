// unpack_engine of a 200 MB engine (one pass: read, SHA-256, write) against sha256sum
// followed by cp of the same file, in the same run. Prints both and the ratio; the goal
// is within 1.2x.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "setup/shell/src/payload.h"
#include "setup/shell/src/setup_process.h"
#include "shell/src/sha256.h"

namespace fs = std::filesystem;
using namespace ruvo::setup;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Gives the program's exit code, or 127 when it could not be started, so a caller that tests for 0
// treats both kinds of failure alike.
int run(const std::string& program, const std::vector<std::string>& args) {
    auto started = Process::start(program, args);
    if (started.index() == 1) return 127;
    return std::get<0>(started).wait().code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 200;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    char pattern[] = "/tmp/ruvo-unpack-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, which is why the pattern is a writable
    // array.
    const fs::path dir = ::mkdtemp(pattern);
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    fs::create_directories(dir / "runtime");
    // Replaces the mode with 0700, the owner-only access that the XDG rules ask of a runtime
    // folder.
    fs::permissions(dir / "runtime", fs::perms::owner_all);

    // A setup file: a small program part, the engine (random bytes), manifest, trailer.
    const fs::path setup = dir / "ruvo-setup";
    const fs::path engine_copy = dir / "engine-only";
    SetupManifest m;
    {
        // The block's end closes both streams, which puts their buffered bytes into the files
        // before read_payload opens one of them.
        std::mt19937_64 rng(7);
        // One mebibyte as 131072 words of eight bytes; each pass of the loop below writes it once.
        std::vector<std::uint64_t> block((1 << 20) / 8);
        std::ofstream out(setup, std::ios::binary);
        std::ofstream engine_out(engine_copy, std::ios::binary);
        out << "setup program";
        ruvo::Sha256 hash;
        for (std::size_t i = 0; i < megabytes; ++i) {
            for (auto& word : block) word = rng();
            const auto* bytes = reinterpret_cast<const char*>(block.data());
            out.write(bytes, 1 << 20);
            engine_out.write(bytes, 1 << 20);
            // The digest covers the engine's bytes alone, not the program part before them or the
            // manifest after them.
            hash.update({reinterpret_cast<const std::uint8_t*>(bytes), 1 << 20});
        }
        m.version = "bench";
        m.engine = "bench";
        // Mebibytes to bytes: 200 << 20 is 209715200.
        m.size = megabytes << 20;
        m.sha256 = hash.hex_digest();
        m.key = m.exe = m.shortcut = m.uninstaller = "x";
        const std::string text = manifest_json(m);
        // The trailer carries the manifest's length, so the manifest text has to be complete
        // first.
        out << text << make_trailer(static_cast<std::uint32_t>(text.size()), setup_magic);
    }
    const auto payload = read_payload(setup.string());
    if (!payload) {
        std::fprintf(stderr, "no payload\n");
        return 1;
    }
    const std::string destination = std::get<0>(engine_path(*payload));

    // Each side keeps its fastest round, the one least disturbed by other work; the start value is
    // larger than any real timing.
    double best_unpack = 1e9, best_tools = 1e9;
    for (int round = 0; round < rounds; ++round) {
        // Cleared before the clock starts, so that each round writes a new file; remove does not
        // fail when there is none yet.
        fs::remove(destination);
        auto start = Clock::now();
        {
            // The descriptor closes at the end of this block, so its closing is part of the
            // measured time.
            ruvo::UniqueFd fd(::open(setup.c_str(), O_RDONLY));
            if (unpack_engine(fd.get(), *payload, destination).index() != 0) return 1;
        }
        best_unpack = std::min(best_unpack, seconds_since(start));

        fs::remove(dir / "copied");
        start = Clock::now();
        // The tools run one after the other, and cp only if sha256sum succeeded; starting both
        // processes counts in their time.
        if (run("sha256sum", {engine_copy.string()}) != 0 ||
            run("cp", {engine_copy.string(), (dir / "copied").string()}) != 0)
            return 1;
        best_tools = std::min(best_tools, seconds_since(start));
    }
    std::printf("unpack_engine of a %zu MB engine: %.3f s (%.0f MB/s)\n", megabytes, best_unpack,
                megabytes / best_unpack);
    std::printf("sha256sum + cp of the same bytes: %.3f s (%.0f MB/s)\n", best_tools,
                megabytes / best_tools);
    // Below 1 the single pass is the faster: 0.60 s against 0.50 s prints 1.20x.
    std::printf("ratio unpack_engine / (sha256sum + cp): %.2fx (goal: within 1.2x)\n",
                best_unpack / best_tools);
    fs::remove_all(dir);
    return 0;
}
