// uninstall: removes the editor installed in its own folder, with "/S": the files the
// install wrote (and nothing else of the folder), the shortcut, the sheet types, the
// apps-list entry when it names this folder, and its own file. Exit codes: 0 removed (or
// the removal handed to a copy of this program), 1 failed, 2 not asked with "/S".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "carried.h"
#include "carried_files.h"
#include "platform_paths.h"
#include "desktop_entries.h"
#include "facts.h"
#include "install_tree.h"
#include "registry.h"
#include "../../shell/src/page_path.h"
// The editor shell's start-up header (the setup has one of the same name): the
// arguments as UTF-8, which Windows gives only through its wide command line.
#include "../../shell/src/startup.h"
#include "uninstall_self.h"

namespace fs = std::filesystem;
using namespace ruvo::setup;
using Json = nlohmann::json;

namespace {

bool is_silent(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (arg == "/S" || arg == "/s") return true;
    return false;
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
    Json record;
    {
        // Closed before the record is removed: Windows keeps an open file.
        std::ifstream in(folder / record_name);
        record = Json::parse(in);
    }
    const std::string key_name = record.at("key").get<std::string>();
    std::error_code ec;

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

    for (const auto& name : record.at("files")) {
        const std::string text = name.get<std::string>();
        // A record names files inside the folder only; anything else was not ours.
        if (!carried_name_ok(text)) continue;
        const fs::path file = folder / as_path(text);
        fs::remove(file, ec);
        prune_empty(file.parent_path(), folder);
    }
    remove_set_aside(path_text(folder), record.at("exe").get<std::string>());
    fs::remove(folder / record_name, ec);
    fs::remove(folder, ec);  // only when nothing else is left in it
    stop_here_for_tests("files-removed");
    // The entry goes after the files: a removal cut short leaves an entry the next removal
    // acts on, never files that nothing lists.
    if (entry_is_ours) reg_delete_key(std::string(uninstall_root) + key_name);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = ruvo::command_line_args(argc, argv);
    if (!is_silent(args)) {
        std::fprintf(stderr,
                     "To remove Quib Ruvo, run Quib Ruvo Setup with --uninstall, or this program "
                     "with /S.\n");
        return 2;
    }
    try {
        const auto folder = take_over_removal(args);
        if (!folder) return 0;
        remove_install(as_path(*folder));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "uninstall: %s\n", e.what());
        return 1;
    }
    return 0;
}
