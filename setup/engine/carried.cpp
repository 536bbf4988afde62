/*
 * Reads the description of the carried tree back from the engine's file, and writes such a
 * description as JSON. `read_carried` works from the file's end towards its start: trailer, JSON,
 * then archive, checking each length against what is left. A file that cannot be opened, is too
 * short or holds malformed JSON gives no tree.
 */
#include "setup/engine/carried.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "setup/engine/carried_files.h"
#include "setup/shell/src/payload.h"
#include "setup/shell/src/platform_paths.h"

namespace ruvo::setup {

using Json = nlohmann::json;

std::string tree_json(const CarriedTree& t) {
    // `offset` is left out: it depends on the file the tree ends up in, so `read_carried` works it
    // out.
    return Json{{"version", t.version}, {"key", t.key},           {"exe", t.exe},
                {"shortcut", t.shortcut}, {"uninstaller", t.uninstaller},
                {"icon", t.icon},         {"files", t.files},     {"bytes", t.bytes},
                {"size", t.size}}
        .dump();
}

std::optional<CarriedTree> read_carried(const std::string& engine_file) {
    // Opened at its end, so that `tellg` gives the file's length.
    std::ifstream in(as_path(engine_file), std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const auto length = static_cast<std::uint64_t>(in.tellg());
    if (length < trailer_size) return std::nullopt;
    std::string trailer(trailer_size, '\0');
    in.seekg(static_cast<std::streamoff>(length - trailer_size));
    if (!in.read(trailer.data(), trailer_size)) return std::nullopt;
    const auto n = trailer_length(trailer, tree_magic);
    if (!n || *n + trailer_size > length) return std::nullopt;
    std::string text(*n, '\0');
    in.seekg(static_cast<std::streamoff>(length - trailer_size - *n));
    if (!in.read(text.data(), *n)) return std::nullopt;
    try {
        const Json j = Json::parse(text);
        CarriedTree t;
        t.version = j.at("version").get<std::string>();
        t.key = j.at("key").get<std::string>();
        t.exe = j.at("exe").get<std::string>();
        t.shortcut = j.at("shortcut").get<std::string>();
        t.uninstaller = j.at("uninstaller").get<std::string>();
        t.icon = j.at("icon").get<std::string>();
        t.files = j.at("files").get<std::uint64_t>();
        t.bytes = j.at("bytes").get<std::uint64_t>();
        t.size = j.at("size").get<std::uint64_t>();
        if (t.size > length - trailer_size - *n) return std::nullopt;
        // With a 12-byte trailer, a file of 1000 bytes, 200 of JSON and an archive of 700 start
        // the archive at 88. The check above keeps this unsigned subtraction from wrapping.
        t.offset = length - trailer_size - *n - t.size;
        return t;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

}  // namespace ruvo::setup
