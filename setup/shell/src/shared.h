// `Shared`: the installer's state, made once at start-up and shared by the commands and
// the run of steps.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ruvo_version.h"
#include "setup/shell/src/facts.h"
#include "setup/shell/src/payload.h"
#include "setup/shell/src/platform_paths.h"
#include "setup/shell/src/setup_log.h"
#include "setup/shell/src/switches.h"

namespace ruvo::setup {

using Json = nlohmann::json;

// Sends one "setup" event's payload to the window.
using Emit = std::function<void(const Json&)>;

inline constexpr std::string_view setup_version = ruvo::build_version;
inline constexpr std::string_view setup_event = "setup";

struct Shared {
    std::string own_path;
    std::string log_path;
    SetupLog log;
    std::optional<std::string> fake;
    std::optional<std::string> dir;
    bool uninstall_switch = false;
    bool silent_switch = false;
    std::vector<std::string> args;
    std::optional<Payload> payload;
    std::optional<Installed> installed;
    Mode mode = Mode::nothing;

    std::atomic<bool> running{false};
    std::atomic<bool> cancel{false};

    // How long the remove step looks for the uninstaller's work.
    std::chrono::milliseconds removal_wait = std::chrono::seconds(120);

    void set_current_step(std::string id) {
        std::lock_guard guard(step_lock_);
        current_step_ = std::move(id);
    }
    std::string current_step() const {
        std::lock_guard guard(step_lock_);
        return current_step_;
    }
    void set_program_path(std::string path) {
        std::lock_guard guard(program_lock_);
        program_path_ = std::move(path);
    }
    std::optional<std::string> program_path() const {
        std::lock_guard guard(program_lock_);
        return program_path_;
    }

    // The manifest's names, or the defaults of a setup without a payload.
    std::string key() const { return payload ? payload->manifest.key : "Quib Ruvo"; }
    std::string exe() const { return payload ? payload->manifest.exe : std::string(default_exe); }
    std::string uninstaller() const {
        return payload ? payload->manifest.uninstaller : std::string(default_uninstaller);
    }

  private:
    mutable std::mutex step_lock_;
    std::string current_step_;
    mutable std::mutex program_lock_;
    std::optional<std::string> program_path_;
};

// Start-up's steps 1 to 6: switches, payload, the editor found, the mode, the log.
void make_shared(Shared& shared, const std::string& own_path, const std::vector<std::string>& args);

}  // namespace ruvo::setup
