// Reading JSON that came from outside the shell's own code: the page's headers and the
// files in the data folder, which anything running as the person can change.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "shell/src/command.h"

namespace ruvo {

// Writing, copying and comparing a JSON value go one level of the call stack deeper per
// level of nesting, so a value nested without bound could end the shell. The page's
// records nest a few levels.
inline constexpr int json_depth_limit = 100;

// The value `text` holds, nested at most json_depth_limit deep; throws CommandError
// with the JSON reader's sentence, or with one saying how deep it may go.
Json parse_json_text(std::string_view text);

// The JSON reader's sentence without its internal exception tag.
std::string json_error_text(const std::exception& error);

}  // namespace ruvo
