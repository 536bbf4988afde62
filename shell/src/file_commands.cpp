/*
 * Carries out the page's file requests, with the grant set in Shell deciding which paths they may
 * touch. Paths arrive as page text, turn into the system's bytes through path_from_page, and leave
 * through path_to_page. Reading, hashing and writing each pass allow_path before they reach the
 * disk, so a path must have been granted earlier, by a drop, a dialog or the start-up code.
 */
#include "shell/src/file_commands.h"

#include <algorithm>

#include "shell/src/file_access.h"
#include "shell/src/file_system.h"
#include "shell/src/link_opener.h"
#include "shell/src/page_path.h"
#include "shell/src/path_rule.h"
#include "shell/src/save_file.h"
#include "shell/src/sha256.h"
#include "shell/src/text.h"

namespace ruvo {
namespace {

// The check runs on the converted path, and that same string is returned: callers must use it
// rather than convert the request's text again.
std::string allowed_path_arg(Shell& shell, const Request& request) {
    std::string path = path_from_page(text_arg(request, "path"));
    allow_path(shell.granted, path);
    return path;
}

}  // namespace

Answer read_file(Shell& shell, const Request& request) {
    const std::string path = allowed_path_arg(shell, request);
    return read_whole_file(path, sheet_read_limit);
}

Answer file_hash(Shell& shell, const Request& request) {
    const std::string path = allowed_path_arg(shell, request);
    // Hashed as it is read, so a large sheet is never held twice. A file too large to
    // open as a sheet fails as read_file would, rather than hold the shell for long.
    Sha256 hash;
    try {
        read_pieces(path, sheet_read_limit,
                    [&](std::span<const std::uint8_t> piece) { hash.update(piece); });
    } catch (const SystemError& e) {
        // Only a missing file turns into null. Any other failure goes on to the caller, or an
        // unreadable file would look like a deleted one.
        if (e.not_found()) return Json(nullptr);
        throw;
    }
    return Json(hash.hex_digest());
}

Answer grant_dropped(Shell& shell, const Request& request) {
    Json allowed = Json::array();
    const auto* args = std::get_if<Json>(&request.body);
    // The order matters: the const [] of the JSON library must not be used on a key that is
    // absent. A body of another shape gives an empty array, not an error.
    if (!args || !args->is_object() || !args->contains("paths") || !(*args)["paths"].is_array())
        return allowed;
    for (const Json& path : (*args)["paths"]) {
        if (!path.is_string()) continue;
        std::string native;
        try {
            native = path_from_page(path.get_ref<const std::string&>());
        } catch (const CommandError&) {
            // One path that cannot be converted is left out, and the rest are still answered.
            continue;
        }
        // The set is only asked, not added to: the page naming a path does not grant it, so
        // grant_drop must have run first.
        if (!path_rule_error(native) && shell.granted.contains(native))
            allowed.push_back(path_to_page(native));
    }
    return allowed;
}

Answer write_file(Shell& shell, const Request& request) {
    // The path travels in a header because the body is the sheet's own bytes.
    const std::string target = path_from_page(read_header(request, "x-path"));
    allow_path(shell.granted, target);
    const Bytes& bytes = body_bytes(request);
    const SaveOutcome outcome = save_file(target, bytes);
    if (outcome.ok) return Json{{"status", "ok"}};
    Json answer{{"status", "refused"}, {"message", outcome.message}};
    if (outcome.kept) answer["kept"] = path_to_page(*outcome.kept);
    return answer;
}

Answer open_link(Shell& shell, const Request& request) {
    const std::string url = text_arg(request, "url");
    // Lower-cased for the comparison alone: "MAILTO:" passes too, and the opener still gets the
    // address as it was sent.
    const std::string lower = ascii_lower(url);
    if (!lower.starts_with("https://") && !lower.starts_with("http://") &&
        !lower.starts_with("mailto:"))
        throw CommandError("Quib Ruvo opens only web and mail links.");
    start_link_opener(shell.link_opener, url);
    return Json(nullptr);
}

std::vector<std::string> grant_drop(Shell& shell, const std::vector<std::string>& dropped) {
    std::vector<std::string> told;
    for (const auto& path : dropped) {
        grant_if_sheet_path(shell.granted, path);
        // Told whether or not it was granted, so the answer matches `dropped` in length and order.
        told.push_back(path_to_page(path));
    }
    return told;
}

Json grant_opened(Shell& shell, const std::vector<std::string>& picked) {
    Json answer = Json::array();
    for (const auto& path : picked)
        if (grant_if_sheet_path(shell.granted, path)) answer.push_back(path_to_page(path));
    return answer;
}

Json grant_save_target(Shell& shell, const std::optional<std::string>& chosen) {
    if (!chosen) return Json(nullptr);
    std::string path = *chosen;
    // If the rule refuses "/home/plan", the path becomes "/home/plan.qib". The grant is made on
    // that final name, the one the page is told and write_file will look up.
    if (path_rule_error(path)) path += ".qib";
    shell.granted.grant(path);
    return Json(path_to_page(path));
}

}  // namespace ruvo
