#include "shell/src/recent_list.h"

#include <algorithm>

#include "shell/src/data_folder.h"
#include "shell/src/file_access.h"
#include "shell/src/file_commands.h"
#include "shell/src/file_system.h"
#include "shell/src/json_text.h"
#include "shell/src/page_path.h"
#include "shell/src/path_rule.h"
#include "shell/src/save_file.h"

namespace ruvo {
namespace {

std::string recent_file(const std::string& folder) {
    return folder + "/recent.json";
}

// Entries are compared as grant keys: on Windows the list keeps one entry for paths
// differing only in letter case; here those name two files, and both may be listed.
// The list holds the page's texts for its paths (path_to_page), so a name that is not
// UTF-8 is kept exactly; an entry that names no path matches nothing.
bool same_entry(std::string_view entry, std::string_view path) {
    try {
        return grant_key(path_from_page(entry)) == grant_key(path);
    } catch (const CommandError&) {
        return false;
    }
}

bool entry_exists(std::string_view entry) {
    try {
        return path_exists(path_from_page(entry));
    } catch (const CommandError&) {
        return false;
    }
}

}  // namespace

std::vector<std::string> read_recent_list() {
    std::vector<std::string> list;
    try {
        const Bytes bytes = read_whole_file(recent_file(data_folder()), own_file_read_limit);
        const Json value =
            parse_json_text({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        if (!value.is_array()) return {};
        for (const Json& entry : value) {
            // One entry that is not a string empties the whole result, including the entries read
            // before it.
            if (!entry.is_string()) return {};
            list.push_back(entry.get<std::string>());
        }
    } catch (const std::exception&) {
        return {};
    }
    return list;
}

Answer recent_list(Shell&, const Request&) {
    Json present = Json::array();
    for (const auto& path : read_recent_list()) {
        if (entry_exists(path)) present.push_back(path);
    }
    return present;
}

Answer recent_add(Shell& shell, const Request& request) {
    const std::string path = path_from_page(text_arg(request, "path"));
    allow_path(shell.granted, path);
    std::vector<std::string> list = read_recent_list();
    std::erase_if(list, [&](const std::string& entry) { return same_entry(entry, path); });
    list.insert(list.begin(), path_to_page(path));
    if (list.size() > recent_limit) list.resize(recent_limit);
    const std::string text = Json(list).dump(-1, ' ', false, Json::error_handler_t::replace);
    save_own_file(recent_file(data_folder()),
                  {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return Json(nullptr);
}

Answer recent_open(Shell& shell, const Request& request) {
    const std::string path = path_from_page(text_arg(request, "path"));
    if (auto error = path_rule_error(path)) throw CommandError(*error);
    const auto list = read_recent_list();
    const bool listed = std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
        return same_entry(entry, path);
    });
    if (!listed) throw CommandError("That file is not on the recent list.");
    shell.granted.grant(path);
    return Json(path_to_page(path));
}

}  // namespace ruvo
