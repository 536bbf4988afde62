// uninstall: removes the editor installed in its own folder: the files the install wrote
// (and nothing else of the folder), the shortcut, the sheet types, the apps-list entry when
// it names this folder, and its own file. With "/S" it asks nothing; without it (as the
// apps list's Uninstall starts it) it asks the person first and tells them how it ended.
// Exit codes: 0 removed (or the removal handed to a copy of this program), 1 failed,
// 2 the person said No (or could not be asked).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "setup/engine/carried.h"
#include "setup/engine/carried_files.h"
#include "setup/engine/desktop_entries.h"
#include "setup/engine/install_tree.h"
#include "setup/shell/src/facts.h"
#include "setup/shell/src/message_box.h"
#include "setup/shell/src/platform_paths.h"
#include "setup/shell/src/registry.h"
#include "setup/engine/uninstall_self.h"
#include "shell/src/command_line.h"
#include "shell/src/page_path.h"
#include "shell/src/text.h"

namespace fs = std::filesystem;
using namespace ruvo::setup;
using Json = nlohmann::json;

namespace {

bool given(const std::vector<std::string>& args, std::string_view wanted) {
    for (const auto& arg : args)
        if (ruvo::ascii_lower(arg) == ruvo::ascii_lower(wanted)) return true;
    return false;
}

// The install's record in `folder`; throws std::runtime_error with the person's sentence.
Json read_record(const fs::path& folder) {
    // Closed before the record is removed: Windows keeps an open file.
    std::ifstream in(folder / record_name);
    if (!in) throw std::runtime_error("there is no install of Ruvo in " + path_text(folder));
    try {
        return Json::parse(in);
    } catch (const Json::exception&) {
        throw std::runtime_error("the record of the install in " + path_text(folder) + " is damaged");
    }
}

// Removes the folders left empty from `from` up to, not including, `stop`.
void prune_empty(fs::path from, const fs::path& stop) {
    std::error_code ec;
    while (from != stop && from.native().starts_with(stop.native())) {
        if (!fs::is_empty(from, ec) || ec || !fs::remove(from, ec)) return;
        from = from.parent_path();
    }
}

void remove_install(const fs::path& folder) {
    const InstallLock turn(path_text(folder));
    const Json record = read_record(folder);
    const std::string key_name = record.at("key").get<std::string>();
    std::error_code ec;
    // As the setup's removal refuses first: one started from the apps list was not, and
    // Windows keeps a running program's file.
    if (running_from(record.at("exe").get<std::string>(), path_text(folder / "")))
        throw std::runtime_error("Ruvo is open; save your sheets and close Ruvo, then retry");

    for (const char* file : {"shortcut", "types", "mime"})
        if (record.contains(file) && record[file].is_string()) try {
                fs::remove(as_path(ruvo::path_from_page(record[file].get<std::string>())), ec);
            } catch (const std::exception&) {
                // Not a path this engine wrote.
            }
    remove_file_types();
    refresh_desktop_databases();
    forget_empty_desktop_databases();

    // Another install of the same name elsewhere keeps its entry.
    const auto found = read_installed(key_name);
    const bool entry_is_ours =
        !found || fs::equivalent(as_path(found->dir), folder, ec) || !fs::exists(as_path(found->dir), ec);

    // Its own file goes after every other: while it is there, a removal cut short can be
    // started again and finishes what the last one began.
    const std::string own = record.value("uninstaller", std::string());
    std::size_t gone_already = 0;
    std::optional<std::string> kept;  // the first file that would not go, and why
    for (const auto& name : record.at("files")) {
        const std::string text = name.get<std::string>();
        // A record names files inside the folder only; anything else was not ours.
        if (!carried_name_ok(text) || ruvo::ascii_lower(text) == ruvo::ascii_lower(own)) continue;
        const fs::path file = folder / as_path(text);
        if (fs::remove(file, ec)) stop_here_for_tests("a-file-removed");
        else if (!ec) ++gone_already;
        else if (!kept) kept = path_text(file) + " could not be removed: " + ec.message();
        prune_empty(file.parent_path(), folder);
    }
    remove_set_aside(path_text(folder), record.at("exe").get<std::string>());
    // The uninstaller, its record and the entry stay for the next removal to go on with.
    if (kept) throw std::runtime_error(*kept);
    if (gone_already > 0)
        std::fprintf(stderr, "uninstall: a removal of %s was cut short; it is finished now.\n",
                     path_text(folder).c_str());
    if (carried_name_ok(own)) {
        fs::remove(folder / as_path(own), ec);
        prune_empty((folder / as_path(own)).parent_path(), folder);
    }
    stop_here_for_tests("uninstaller-removed");
    // Then the record: a removal cut short between the two leaves a record listing nothing
    // that is still there, which the setup's next removal takes away with the entry.
    fs::remove(folder / record_name, ec);
    stop_here_for_tests("record-removed");
    fs::remove(folder, ec);  // only when nothing else is left in it
    stop_here_for_tests("files-removed");
    // The entry goes after the files: a removal cut short leaves an entry the next removal
    // acts on, never files that nothing lists.
    if (entry_is_ours) reg_delete_key(std::string(uninstall_root) + key_name);
}

// "Remove Ruvo 0.1.2 from this computer? ...", as the setup asks it, from the record of
// the install in `folder` (just "Ruvo" when there is none to read).
std::string question(const fs::path& folder) {
    std::string name = "Ruvo";
    try {
        name += " " + read_record(folder).at("version").get<std::string>();
    } catch (const std::exception&) {
        // The removal says what is wrong with the record.
    }
    return "Remove " + name + " from this computer? Your sheets are kept.";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = ruvo::command_line_args(argc, argv);
    // A person is asked, and told how it ended; "/S" is the setup, which has asked already
    // and judges the end by what the computer shows. A copy this program handed its work
    // to tells the person what the first was asked.
    const bool silent = given(args, "/S");
    const bool tell = !silent || given(args, asked_switch);
    if (!silent && !message_box(question(as_path(own_program_path()).parent_path()), BoxIcon::question, true)) {
        std::fprintf(stderr, "uninstall: the removal was declined; nothing was removed.\n");
        return 2;
    }
    try {
        const auto folder = take_over_removal(args, tell);
        if (!folder) return 0;
        remove_install(as_path(*folder));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "uninstall: %s\n", e.what());
        if (tell) message_box("Ruvo was not removed: " + std::string(e.what()) + ".", BoxIcon::information);
        return 1;
    }
    if (tell) message_box("Ruvo has been removed. Your sheets are kept.", BoxIcon::information);
    return 0;
}
