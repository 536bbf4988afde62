#include "shell/src/json_text.h"

namespace ruvo {

std::string json_error_text(const std::exception& error) {
    std::string text = error.what();
    // nlohmann's messages begin with a tag such as "[json.exception.parse_error.101] ".
    if (text.starts_with("[json.exception.")) {
        const std::size_t end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

Json parse_json_text(std::string_view text) {
    const auto bound = [](int depth, Json::parse_event_t event, Json&) {
        // The reader asks before it opens each object or array, at the depth it is at.
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= json_depth_limit)
            throw CommandError("This JSON is nested more than " + std::to_string(json_depth_limit) +
                               " deep.");
        return true;
    };
    try {
        return Json::parse(text, bound);
    } catch (const Json::exception& e) {
        throw CommandError(json_error_text(e));
    }
}

}  // namespace ruvo
