/*
 * Turns dropped paths into the JSON event for the page, taking the texts from the program's
 * handler if there is one and otherwise from the paths themselves.
 */
#include "platform/drop_event.h"

#include <nlohmann/json.hpp>

namespace platform {

std::optional<std::string> drop_event(const Window::DropHandler& handler,
                                      const std::vector<std::string>& paths) {
    try {
        nlohmann::json told = nlohmann::json::array();
        if (handler) {
            for (auto& text : handler(paths))
                told.push_back(std::move(text));
        } else {
            for (const auto& path : paths) {
                nlohmann::json text = path;
                // dump() is where nlohmann checks UTF-8; a path that fails is left out.
                try {
                    (void)text.dump();
                } catch (const nlohmann::json::exception&) {
                    continue;
                }
                told.push_back(std::move(text));
            }
        }
        // The handler's texts were not checked one by one, so a single one that is not UTF-8 makes
        // this dump throw and the whole event is given up.
        return nlohmann::json{{"kind", "drop"}, {"paths", std::move(told)}}.dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace platform
