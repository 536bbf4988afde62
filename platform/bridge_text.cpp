/*
 * Fills the placeholders of the embedded bridge script in two stages: first the words shared by
 * the whole program, then, on a copy of that result, those of one window.
 */
#include "platform/bridge_text.h"

#include <stdexcept>

extern const platform::AssetSet platform_scripts;

namespace platform {

std::string replace_all(std::string text, std::string_view word, std::string_view by) {
    // The search resumes behind the inserted text, so a replacement containing the word is not
    // replaced again: "a" by "aa" turns "ba" into "baa" and stops. The word must not be empty, as
    // that matches everywhere.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
        text.replace(at, word.size(), by);
    return text;
}

std::string bridge_for(const AppSettings& settings, bool folds_case) {
    const auto file = find_asset(platform_scripts, "bridge.js");
    if (!file) throw std::runtime_error("the page's bridge is missing from the program");
    std::string text(file->bytes.begin(), file->bytes.end());
    text = replace_all(text, "{SCHEME}", settings.scheme);
    text = replace_all(text, "{HOST}", settings.host);
    text = replace_all(text, "{FOLDS_CASE}", folds_case ? "true" : "false");
    return text;
}

std::string bridge_for_window(const std::string& bridge, const WindowSettings& window, int top_edge) {
    const std::string text = replace_all(bridge, "{DRAG_REGIONS}", window.drag_regions);
    return replace_all(text, "{TOP_EDGE}", std::to_string(top_edge));
}

std::string quoted_selector(const std::string& selector) {
    std::string out;
    // Characters that could end or break the quoted string are dropped, not escaped: a[title='x']
    // becomes a[title=x].
    for (const char c : selector)
        if (c != '\'' && c != '\\' && c != '\n' && c != '\r') out += c;
    return out;
}

}  // namespace platform
