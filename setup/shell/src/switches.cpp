/*
 * Reads the argument list into a Switches value, picks the mode from three yes-or-no facts and
 * turns values into text; no state is kept between calls.
 */
#include "setup/shell/src/switches.h"

#include "setup/shell/src/facts.h"

namespace ruvo::setup {

Switches read_switches(const std::vector<std::string>& args) {
    Switches s;
    s.args = args;
    for (const auto& arg : args) {
        // Only the two flags are matched on the lowered copy; "--fake=" and "--dir=" must be
        // written in lower case, and their values keep their own case.
        const std::string lower = unicode_lower(arg);
        if (lower == "--uninstall") s.uninstall = true;
        if (lower == "/s") s.silent = true;
        if (arg.starts_with("--fake=")) s.fake = arg.substr(7);
        if (arg.starts_with("--dir=")) s.dir = arg.substr(6);
    }
    return s;
}

std::string_view mode_name(Mode mode) {
    switch (mode) {
        case Mode::install: return "install";
        case Mode::update: return "update";
        case Mode::uninstall: return "uninstall";
        case Mode::nothing: return "nothing";
    }
    return "nothing";
}

Mode choose_mode(bool uninstall_switch, bool payload_present, bool editor_installed) {
    // The order is the rule: the switch wins even over a payload, and without either, an installed
    // editor means removal.
    if (uninstall_switch) return Mode::uninstall;
    if (payload_present) return editor_installed ? Mode::update : Mode::install;
    return editor_installed ? Mode::uninstall : Mode::nothing;
}

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // The backslash goes in before the character it guards, so a"b becomes "a\"b".
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string some_or_none(const std::optional<std::string>& text) {
    return text ? "Some(" + quote_text(*text) + ")" : "None";
}

std::string join_args(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& arg : args) {
        if (!out.empty()) out += ' ';
        out += arg;
    }
    return out;
}

}  // namespace ruvo::setup
