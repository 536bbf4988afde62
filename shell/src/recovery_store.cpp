/*
 * Keeps each unsaved sheet as a pair of files whose shared stem is hashed from the page's key.
 * Putting writes the sheet and its meta; listing reads only the metas and grants the sheet paths
 * they name; getting and dropping work the file names out again from the key. Nothing is held in
 * memory between calls, so the folder alone says which records exist.
 */
#include "shell/src/recovery_store.h"

#include "shell/src/data_folder.h"
#include "shell/src/file_access.h"
#include "shell/src/file_commands.h"
#include "shell/src/file_system.h"
#include "shell/src/json_text.h"
#include "shell/src/page_path.h"
#include "shell/src/path_rule.h"
#include "shell/src/save_file.h"
#include "shell/src/sha256.h"
#include "shell/src/text.h"

namespace ruvo {
namespace {

std::string record_file(const std::string& folder, std::string_view key, std::string_view ending) {
    return folder + "/" + recovery_stem(key) + std::string(ending);
}

std::span<const std::uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string recovery_stem(std::string_view key) {
    // Put, get and drop all come through here: a change to the hash or the length would leave
    // records already stored out of reach by their keys.
    return sha256_hex(key).substr(0, 24);
}

Answer recovery_put(Shell& shell, const Request& request) {
    const std::string key = read_header(request, "x-key");
    const std::string meta_text = read_header(request, "x-meta");
    const Json meta = parse_json_text(meta_text);
    // Checked before either file is written, since recovery_list later grants the sheet path a
    // stored meta names.
    if (meta.is_object() && meta.contains("path") && meta["path"].is_string())
        allow_path(shell.granted, path_from_page(meta["path"].get_ref<const std::string&>()));
    const std::string folder = recovery_folder();
    const Bytes& bytes = body_bytes(request);
    // The sheet goes first: records are found by their ".json", so a new record whose second write
    // fails is left unlisted, not listed without its sheet.
    save_own_file(record_file(folder, key, ".qib"), bytes);
    save_own_file(record_file(folder, key, ".json"), as_bytes(meta.dump()));
    return Json(nullptr);
}

Answer recovery_list(Shell& shell, const Request&) {
    const std::string folder = recovery_folder();
    const std::vector<std::string> names = list_folder(folder);
    Json records = Json::array();
    for (const std::string_view name : names) {
        // A record counts once, by its meta: "ab.json" is read, "ab.qib" passed over, and a bare
        // ".json" skipped for having no stem.
        const std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || name.substr(dot) != ".json") continue;
        // One record that cannot be read (not a file, too large, nested too deep, not
        // JSON) is left out; the others are still offered.
        Json meta;
        try {
            const Bytes bytes = read_whole_file(folder + "/" + std::string(name),
                                                own_file_read_limit);
            meta = parse_json_text({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        } catch (const CommandError&) {
            continue;
        }
        // The window hashes and later saves the file a copy belongs to.
        if (meta.is_object() && meta.contains("path") && meta["path"].is_string()) {
            try {
                grant_if_sheet_path(shell.granted,
                                    path_from_page(meta["path"].get_ref<const std::string&>()));
            } catch (const CommandError&) {
                // Listed, as any path failing the rule is, but not granted.
            }
        }
        // Whatever parsed is listed, even a meta that is no object or names no path.
        records.push_back(std::move(meta));
    }
    return records;
}

Answer recovery_get(Shell&, const Request& request) {
    const std::string key = text_arg(request, "key");
    const std::string sheet = record_file(recovery_folder(), key, ".qib");
    return read_whole_file(sheet, sheet_read_limit);
}

Answer recovery_drop(Shell&, const Request& request) {
    const std::string key = text_arg(request, "key");
    const std::string folder = recovery_folder();
    (void)remove_file(record_file(folder, key, ".qib"));
    (void)remove_file(record_file(folder, key, ".json"));
    return Json(nullptr);
}

}  // namespace ruvo
