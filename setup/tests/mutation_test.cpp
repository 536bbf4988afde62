// Seeded mutations of setup trailers and manifests: every mutant is either read as a
// payload that fits its file, or absent; never a crash or a hang.
#include <gtest/gtest.h>

#include <random>

#include "setup/shell/src/payload.h"
#include "setup/tests/setup_files.h"

namespace ruvo::setup {
namespace {

std::string mutate(std::string bytes, std::mt19937_64& rng, std::size_t tail) {
    // Most mutations land in the tail (manifest and trailer), where the reader looks.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % std::max<std::size_t>(n, 1)); };
    const auto at = [&] {
        const std::size_t span = std::min(tail, bytes.size());
        return bytes.size() - 1 - pick(span);
    };
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < edits && !bytes.empty(); ++i) {
        switch (rng() % 7) {
            case 0: bytes[at()] ^= static_cast<char>(1u << (rng() % 8)); break;
            case 1: bytes[at()] = static_cast<char>(rng()); break;
            case 2: bytes.erase(at(), 1 + pick(4)); break;
            case 3: bytes.insert(at(), std::string(1 + pick(4), static_cast<char>(rng()))); break;
            case 4: bytes.resize(bytes.size() - pick(std::min<std::size_t>(bytes.size(), 40))); break;
            case 5: {  // a new length in the trailer
                if (bytes.size() < 12) break;
                const std::uint32_t n = static_cast<std::uint32_t>(rng() % 70000);
                for (int k = 0; k < 4; ++k) bytes[bytes.size() - 12 + k] = static_cast<char>(n >> (8 * k));
                break;
            }
            case 6: {  // a JSON token swapped in the manifest
                static const char* tokens[] = {"{", "}", "[", "]", "\"", ",", ":", "0", "-1", "1e3",
                                               "null", "true", "\\u0000", "18446744073709551616"};
                const std::string token = tokens[pick(std::size(tokens))];
                bytes.replace(at(), 1, token);
                break;
            }
        }
    }
    return bytes;
}

TEST(PayloadMutation, EveryMutantIsReadWholeOrAbsent) {
    test::TempDir box;
    const std::string engine = "engine bytes\n";
    const std::string good_object = test::setup_bytes("program", engine, manifest_json(test::manifest_for(engine)));
    const std::string good_array = test::setup_bytes(
        "program", engine,
        "[\"0.1.2\",\"e\"," + std::to_string(engine.size()) + ",\"" + test::manifest_for(engine).sha256 +
            "\",1,1,\"Quib Ruvo\",\"quib-ruvo\",\"Quib Ruvo\",\"uninstall\"]");
    const std::string file = box / "mutant";
    std::mt19937_64 rng(0x5e7u);
    int read = 0, absent = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string& base = i % 2 == 0 ? good_object : good_array;
        const std::string mutant = mutate(base, rng, base.size() - 7);
        test::write_file_text(file, mutant);
        const auto payload = read_payload(file);
        const auto manifest_alone = parse_manifest(mutant);  // the reader on raw bytes
        (void)manifest_alone;
        if (!payload) {
            ++absent;
            continue;
        }
        ++read;
        // What was read fits the file: engine, manifest and trailer end exactly at its end.
        const auto n = trailer_length(mutant.substr(mutant.size() - 12), setup_magic);
        ASSERT_TRUE(n);
        ASSERT_GT(payload->manifest.size, 0u);
        ASSERT_EQ(payload->offset + payload->manifest.size + *n + 12, mutant.size());
        ASSERT_TRUE(parse_manifest(mutant.substr(mutant.size() - 12 - *n, *n)));
    }
    // Both kinds happen, so the mutations reach the reader's every decision.
    EXPECT_GT(read, 50);
    EXPECT_GT(absent, 600);
}

}  // namespace
}  // namespace ruvo::setup
