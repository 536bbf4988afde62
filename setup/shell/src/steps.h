// A run of named steps: install, update or removal, each step done or failed with its
// words, reported in the log and, when a window is there, as "setup" events.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/shell/src/shared.h"

namespace ruvo::setup {

struct StepInfo {
    std::string id;
    std::string title;
};

std::vector<StepInfo> steps_for(Mode mode);

// The words a step shows while it runs.
std::string_view running_words(std::string_view id);

// Whole megabytes: the nearest whole MiB, halves up.
std::uint64_t whole_mb(std::uint64_t bytes);

// The disk-space rule: none when `free` covers 2 x unpacked + size, else the words.
std::optional<std::string> space_shortfall(std::uint64_t free, std::uint64_t unpacked_bytes,
                                           std::uint64_t engine_size);
std::uint64_t space_wanted(std::uint64_t unpacked_bytes, std::uint64_t engine_size);

std::string install_dir(const Shared& shared);

// "exit code: N", negative codes (as signed 32-bit numbers) in hexadecimal.
std::string exit_status_text(int code);

enum class RunEnd { done, failed, cancelled };
struct RunResult {
    RunEnd end = RunEnd::done;
    std::string say;  // the failing step's words
};

// Walks the mode's steps. `emit` is the window's event sender, or null without one.
// Clears the running flag at the end.
RunResult run_steps(Shared& shared, const Emit* emit);

}  // namespace ruvo::setup
