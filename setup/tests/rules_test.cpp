// The installer's pure rules, on every platform: its switches and mode, sizes in whole
// megabytes, the disk-space bound, exit codes and time stamps as logged, and the steps
// of each mode.
#include <gtest/gtest.h>

#include "setup/shell/src/setup_log.h"
#include "setup/shell/src/shared.h"
#include "setup/shell/src/steps.h"
#include "setup/shell/src/switches.h"

namespace ruvo::setup {
namespace {

// Checks functions that turn plain values into decisions or log text, without starting a process
// or touching the disk. Switches are read from the arguments, a mode is chosen from three flags,
// and the mode gives the list of steps. The other checks pin limits where rounding, signs or
// fractions could change a result.
TEST(Program, SwitchesAndMode) {
    struct Case {
        std::vector<std::string> args;
        bool uninstall, silent;
        std::optional<std::string> fake, dir;
    };
    // Names match in any case and the last repeat wins, so /b c replaces /a. A bare --dir counts
    // as not given, while --dir= gives an empty string.
    const Case cases[] = {
        {{"/S"}, false, true, std::nullopt, std::nullopt},
        {{"/s", "--UNINSTALL"}, true, true, std::nullopt, std::nullopt},
        {{"--FAKE=ready", "--fake=failed"}, false, false, "failed", std::nullopt},
        {{"--dir=/a", "--dir=/b c", "other"}, false, false, std::nullopt, "/b c"},
        {{"--uninstall=no", "/silent", "--dir"}, false, false, std::nullopt, std::nullopt},
        {{"--fake=", "--dir="}, false, false, "", ""},
    };
    for (const auto& c : cases) {
        const Switches s = read_switches(c.args);
        EXPECT_EQ(s.uninstall, c.uninstall);
        EXPECT_EQ(s.silent, c.silent);
        EXPECT_EQ(s.fake, c.fake);
        EXPECT_EQ(s.dir, c.dir);
        EXPECT_EQ(s.args, c.args);
    }
    // Without the uninstall switch, the second flag decides between installing and removing, and
    // the third whether there is something to update or remove.
    EXPECT_EQ(choose_mode(true, true, true), Mode::uninstall);
    EXPECT_EQ(choose_mode(false, true, true), Mode::update);
    EXPECT_EQ(choose_mode(false, true, false), Mode::install);
    EXPECT_EQ(choose_mode(false, false, true), Mode::uninstall);
    EXPECT_EQ(choose_mode(false, false, false), Mode::nothing);
    EXPECT_EQ(some_or_none(std::string("a\"b\\c")), "Some(\"a\\\"b\\\\c\")");
    EXPECT_EQ(some_or_none(std::nullopt), "None");
}

TEST(Steps, RulesOfSizesSpaceAndCodes) {
    struct Mb {
        std::uint64_t bytes, mb;
    };
    // Halves round up: 524288 bytes is exactly half a megabyte and gives 1. For the largest value,
    // adding that half first would wrap round to 0.
    for (const auto& c : {Mb{0, 0}, Mb{524287, 0}, Mb{524288, 1}, Mb{1048576, 1}, Mb{1572863, 1},
                          Mb{1572864, 2}, Mb{~std::uint64_t(0), std::uint64_t(1) << 44}})
        EXPECT_EQ(whole_mb(c.bytes), c.mb) << c.bytes;

    // Free space exactly at the bound passes; one byte less fails with both sizes.
    const std::uint64_t unpacked = 40 * 1048576ull, size = 20 * 1048576ull;
    EXPECT_EQ(space_shortfall(2 * unpacked + size, unpacked, size), std::nullopt);
    // The bound is 2 * 40 + 20 = 100 MB. The comparison is in bytes, so one byte short fails
    // although both sizes round to 100.
    EXPECT_EQ(space_shortfall(2 * unpacked + size - 1, unpacked, size),
              "Ruvo needs about 100 MB free on this drive, and it has 100 MB.");
    EXPECT_EQ(space_shortfall(0, unpacked, size), "Ruvo needs about 100 MB free on this drive, and it has 0 MB.");
    EXPECT_EQ(space_wanted(~std::uint64_t(0), 1), ~std::uint64_t(0));

    EXPECT_EQ(exit_status_text(0), "exit code: 0");
    EXPECT_EQ(exit_status_text(3), "exit code: 3");
    // A negative code is shown as its unsigned 32-bit pattern in hex.
    EXPECT_EQ(exit_status_text(-1073741510), "exit code: 0xc000013a");

    EXPECT_EQ(steps_for(Mode::nothing).size(), 0u);
    EXPECT_EQ(steps_for(Mode::uninstall)[2].title, "Start menu and apps list");
}

TEST(Program, LogLinesCarryUtcStamps) {
    using namespace std::chrono;
    EXPECT_EQ(log_stamp(system_clock::time_point{}), "1970-01-01T00:00:00Z");
    // Times before the epoch are held at the epoch.
    EXPECT_EQ(log_stamp(system_clock::time_point{seconds{-5}}), "1970-01-01T00:00:00Z");
    // The 999 milliseconds are cut off, not rounded up to :19.
    EXPECT_EQ(log_stamp(system_clock::time_point{seconds{1793096358} + milliseconds{999}}), "2026-10-27T10:19:18Z");
}

}  // namespace
}  // namespace ruvo::setup
