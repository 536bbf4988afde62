// The command-call convention between the page and the shell.
//
// The page calls a command by name with either a JSON object of named arguments or a
// raw byte body with text headers. A command answers a JSON value or raw bytes, or
// fails with a sentence for the person. Handlers throw CommandError for a failure;
// CommandTable::call turns it into a Failure so a bridge only ever sees the three kinds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ruvo {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

struct Request {
    // Named arguments (a JSON object), or the raw bytes the page sent.
    std::variant<Json, Bytes> body = Json::object();
    // Header names in lower case; values exactly as they arrived (still percent-encoded).
    std::map<std::string, std::string> headers;
};

struct Failure {
    std::string text;
};

using Answer = std::variant<Json, Bytes>;
using Reply = std::variant<Json, Bytes, Failure>;

class CommandError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using Handler = std::function<Answer(const Request&)>;

class CommandTable {
  public:
    void add(std::string name, Handler handler);
    bool has(std::string_view name) const;
    // Runs one command to completion; never throws.
    Reply call(std::string_view name, const Request& request) const;
    std::vector<std::string> names() const;

  private:
    std::map<std::string, Handler, std::less<>> handlers_;
};

// A named text argument; a missing or non-text one fails the command.
std::string text_arg(const Request& request, std::string_view name);

// The raw body, or the failure "expected the file's bytes".
const Bytes& body_bytes(const Request& request);

// A header's value, percent-decoded into UTF-8 text; failures carry the standard texts
// ("missing x-path", "failed to convert header to a str", "invalid digit found in
// string", the UTF-8 error text).
std::string read_header(const Request& request, std::string_view name);

// Percent-decoding of a header value already known to be visible ASCII.
std::string percent_decode(std::string_view value);

}  // namespace ruvo
