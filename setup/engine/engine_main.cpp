// Ruvo-Engine: installs the editor's files it carries into one folder for this user,
// then its launcher, sheet types and apps-list entry, and leaves the uninstaller beside
// the editor. Arguments: "/S" (it never asks anything), "/UPDATE", "/D=folder" (the last
// counts). Exit codes: 0 installed, 1 failed, 2 carries nothing to install.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "setup/engine/carried.h"
#include "setup/engine/carried_files.h"
#include "setup/engine/desktop_entries.h"
#include "setup/engine/install_tree.h"
#include "setup/shell/src/facts.h"
#include "setup/shell/src/platform_paths.h"
#include "setup/shell/src/registry.h"
#include "shell/src/command_line.h"
#include "shell/src/page_path.h"
#include "shell/src/text.h"

namespace fs = std::filesystem;
using namespace ruvo::setup;
using Json = nlohmann::json;

namespace {

RegValue reg_dword(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return {"REG_DWORD", bytes};
}

std::string quote_path(const std::string& path) {
    return "\"" + path + "\"";
}

// The apps-list entry for `version` installed in `target`; DisplayVersion last, so an
// entry that has it is whole.
void write_entry(const CarriedTree& tree, const std::string& version, const std::string& target,
                 std::uint64_t bytes) {
    const std::string key = std::string(uninstall_root) + tree.key;
    const fs::path target_path = as_path(target);
    const std::string uninstaller = path_text(target_path / as_path(tree.uninstaller));
    reg_write(key, "DisplayName", reg_sz("Quib Ruvo"));
    reg_write(key, "Publisher", reg_sz("Quib"));
    reg_write(key, "InstallLocation", reg_sz(target));
    reg_write(key, "UninstallString", reg_sz(quote_path(uninstaller)));
    reg_write(key, "QuietUninstallString", reg_sz(quote_path(uninstaller) + " /S"));
    if (!tree.icon.empty()) reg_write(key, "DisplayIcon", reg_sz(path_text(target_path / as_path(tree.icon))));
    reg_write(key, "EstimatedSize", reg_dword(static_cast<std::uint32_t>(bytes / 1024)));
    reg_write(key, "NoModify", reg_dword(1));
    reg_write(key, "NoRepair", reg_dword(1));
    reg_write(key, "DisplayVersion", reg_sz(version));
}

// A run cut short between putting the files in place and writing the entry leaves the
// entry older than the files, or missing. The files' own record says what is there; the
// entry is made to say the same before anything else is done, so it agrees with the files
// however this run ends too.
void put_entry_right(const CarriedTree& tree, const std::string& target) {
    std::string version;
    try {
        std::ifstream in(as_path(target) / record_name);
        if (!in) return;
        const Json record = Json::parse(in);
        if (record.at("key").get<std::string>() != tree.key) return;
        version = record.at("version").get<std::string>();
    } catch (const std::exception&) {
        return;  // no record this engine wrote: nothing to go by
    }
    const auto found = read_installed(tree.key);
    std::error_code ec;
    // An entry for an install elsewhere is that install's.
    if (found && !fs::equivalent(as_path(found->dir), as_path(target), ec) && fs::exists(as_path(found->dir), ec)) return;
    if (found && found->version == version) return;
    std::fprintf(stderr, "Ruvo-Engine: the apps-list entry did not match Ruvo %s in %s (a run was cut short); it is put right.\n",
                 version.c_str(), target.c_str());
    write_entry(tree, version, target, count_files(target).bytes);
}

int install(const CarriedTree& tree, const std::string& engine_file, const std::string& target) {
    if (!folder_is_ours(target)) {
        std::fprintf(stderr, "Ruvo-Engine: %s holds other files; choose an empty folder.\n",
                     target.c_str());
        return 1;
    }
    const InstallLock turn(target);
    try {
        put_entry_right(tree, target);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ruvo-Engine: %s\n", e.what());
        return 1;
    }
    remove_set_aside(target, tree.exe);
    const fs::path target_path = as_path(target);
    std::error_code ec;
    fs::create_directories(target_path.parent_path(), ec);
    const std::string staged = beside_name(target, std::string(staged_kind));
    const auto shortcut = shortcut_path(tree.shortcut);
    const auto types = file_types_path();
    try {
        std::vector<std::string> files = extract_tree(engine_file, tree, staged);
        const Json record = {{"key", tree.key},
                             {"version", tree.version},
                             {"exe", tree.exe},
                             {"uninstaller", tree.uninstaller},
                             // Paths in the form that keeps a name that is not UTF-8
                             // (a home folder from an old disk) exactly.
                             {"shortcut", shortcut ? Json(ruvo::path_to_page(*shortcut)) : Json(nullptr)},
                             {"types", types ? Json(ruvo::path_to_page(*types)) : Json(nullptr)},
                             {"files", files}};
        write_file_whole(path_text(as_path(staged) / record_name), record.dump(2) + "\n");
        stop_here_for_tests("extracted");
        swap_into_place(staged, target, tree.exe);
    } catch (const std::exception& e) {
        fs::remove_all(as_path(staged), ec);
        std::fprintf(stderr, "Ruvo-Engine: %s\n", e.what());
        return 1;
    }
    stop_here_for_tests("swapped");

    try {
        if (shortcut) write_shortcut(*shortcut, target, tree.exe, tree.icon);
        write_file_types(target, tree.exe, tree.icon);
        refresh_desktop_databases();
    } catch (const std::exception& e) {
        // The editor works without its shortcut; the setup says what it finds.
        std::fprintf(stderr, "Ruvo-Engine: %s\n", e.what());
    }

    // The entry last: once it names this version, the files are all in place.
    try {
        write_entry(tree, tree.version, target, tree.bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ruvo-Engine: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> folder;
    for (const std::string& arg : ruvo::command_line_args(argc, argv)) {
        if (arg.size() > 3 && (arg.starts_with("/D=") || arg.starts_with("/d="))) folder = arg.substr(3);
        // "/S" and "/UPDATE" change nothing here: the engine never asks, and an update
        // is an install over an earlier one.
    }
    const std::string self = own_program_path();
    const auto tree = read_carried(self);
    if (!tree) {
        std::fprintf(stderr, "Ruvo-Engine: this engine carries nothing to install.\n");
        return 2;
    }
    if (!folder) {
        const auto base = local_app_data();
        folder = path_text(as_path(base ? *base : temp_folder()) / as_path(tree->key));
    }
    std::error_code ec;
    const fs::path target_path = fs::absolute(as_path(*folder), ec).lexically_normal();
    const std::string target = path_text(target_path);
    if (ruvo::utf8_error(target)) {
        // The apps-list entry holds the folder as text, and would name another folder.
        std::fprintf(stderr, "Ruvo-Engine: a folder whose name is not UTF-8 cannot be recorded in the apps list; choose another.\n");
        return 1;
    }
    if (ec || target_path.filename().empty() || target_path == target_path.root_path()) {
        std::fprintf(stderr, "Ruvo-Engine: cannot install into %s.\n", folder->c_str());
        return 1;
    }
    return install(*tree, self, target);
}
