// Helpers for tests that call commands: requests, and replies unwrapped.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "shell/src/command.h"

namespace ruvo::test {

Request args(Json named);
Request raw(std::string_view bytes, std::map<std::string, std::string> headers);

// Percent-encoding as the page does it for a header (encodeURIComponent).
std::string encode_uri_component(std::string_view text);

// Unwraps a reply: its JSON, its bytes as text, or its failure text; a reply of
// another kind fails the test with a clear message.
Json json_of(const Reply& reply);
std::string bytes_of(const Reply& reply);
std::string failure_of(const Reply& reply);

}  // namespace ruvo::test
