// The setup's command line and its mode: pure rules, read once at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo::setup {

struct Switches {
    bool uninstall = false;          // "--uninstall", any letter case
    bool silent = false;             // "/s", any letter case: the hand-over
    std::optional<std::string> fake; // "--fake=" as written; the last counts
    std::optional<std::string> dir;  // "--dir=" as written; the last counts
    std::vector<std::string> args;   // every argument, unchanged, for the hand-over
};

Switches read_switches(const std::vector<std::string>& args);

enum class Mode { install, update, uninstall, nothing };

std::string_view mode_name(Mode mode);

Mode choose_mode(bool uninstall_switch, bool payload_present, bool editor_installed);

// Some("text") with each backslash and double quote escaped, or None.
std::string some_or_none(const std::optional<std::string>& text);
std::string quote_text(std::string_view text);

// Arguments joined by single spaces, unchanged.
std::string join_args(const std::vector<std::string>& args);

}  // namespace ruvo::setup
