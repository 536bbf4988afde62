// uninstall: removes the editor installed in its own folder, with "/S": the files the
// install wrote (and nothing else of the folder), the launcher, the sheet types, the
// apps-list entry when it names this folder, and its own file. Exit codes: 0 removed,
// 1 failed, 2 not asked with "/S".
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "carried.h"
#include "desktop_entries.h"
#include "facts.h"
#include "install_tree.h"
#include "platform_paths.h"
#include "registry.h"

namespace fs = std::filesystem;
using namespace ruvo::setup;
using Json = nlohmann::json;

namespace {

bool is_silent(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "/S" || std::string_view(argv[i]) == "/s") return true;
    return false;
}

// Removes the folders left empty from `from` up to, not including, `stop`.
void prune_empty(fs::path from, const fs::path& stop) {
    std::error_code ec;
    while (from != stop && from.string().starts_with(stop.string())) {
        if (!fs::is_empty(from, ec) || ec || !fs::remove(from, ec)) return;
        from = from.parent_path();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!is_silent(argc, argv)) {
        std::fprintf(stderr,
                     "To remove Quib Ruvo, run Quib Ruvo Setup with --uninstall, or this program "
                     "with /S.\n");
        return 2;
    }
    const fs::path self(own_program_path());
    const fs::path folder = self.parent_path();
    Json record;
    try {
        std::ifstream in(folder / record_name);
        record = Json::parse(in);
        const std::string key = std::string(uninstall_root) + record.at("key").get<std::string>();
        std::error_code ec;

        if (record.contains("shortcut") && record["shortcut"].is_string())
            fs::remove(record["shortcut"].get<std::string>(), ec);
        fs::remove(record.at("mime").get<std::string>(), ec);
        refresh_desktop_databases();

        // Another install of the same name elsewhere keeps its entry.
        const auto found = read_installed(record.at("key").get<std::string>());
        if (!found || fs::equivalent(found->dir, folder, ec) || !fs::exists(found->dir))
            reg_delete_key(key);

        for (const auto& name : record.at("files")) {
            const fs::path file = folder / name.get<std::string>();
            fs::remove(file, ec);
            prune_empty(file.parent_path(), folder);
        }
        remove_set_aside(folder.string(), record.at("exe").get<std::string>());
        fs::remove(folder / record_name, ec);
        // This program's own file goes too: the system keeps it for as long as it runs.
        fs::remove(self, ec);
        fs::remove(folder, ec);  // only when nothing else is left in it
    } catch (const std::exception& e) {
        std::fprintf(stderr, "uninstall: %s\n", e.what());
        return 1;
    }
    return 0;
}
