/*
 * Keeps handlers by name, runs them, and reads their arguments out of a request. A handler pulls
 * its input through text_arg, body_bytes or read_header, which throw CommandError on bad input.
 * The call method catches that and returns a Failure, so these helpers need no error path of their
 * own.
 */
#include "shell/src/command.h"

#include <algorithm>
#include <cctype>

#include "shell/src/text.h"

namespace ruvo {

void CommandTable::add(std::string name, Handler handler) {
    // A name added twice keeps only the later handler.
    handlers_[std::move(name)] = std::move(handler);
}

bool CommandTable::has(std::string_view name) const {
    return handlers_.contains(name);
}

Reply CommandTable::call(std::string_view name, const Request& request) const {
    const auto found = handlers_.find(name);
    // An unknown name is an ordinary Failure, so the page gets an answer for it too.
    if (found == handlers_.end()) return Failure{"unknown command " + std::string(name)};
    try {
        Answer answer = found->second(request);
        if (auto* json = std::get_if<Json>(&answer)) return std::move(*json);
        return std::get<Bytes>(std::move(answer));
    } catch (const CommandError& e) {
        return Failure{e.what()};
    } catch (const std::exception& e) {
        // Anything unforeseen still reaches the page as a rejection, never a crash.
        return Failure{e.what()};
    }
}

std::vector<std::string> CommandTable::names() const {
    // The map is ordered, so the names come out sorted.
    std::vector<std::string> out;
    for (const auto& [name, handler] : handlers_)
        out.push_back(name);
    return out;
}

std::string text_arg(const Request& request, std::string_view name) {
    // A raw byte body gives null here and ends in the same failure as a missing or non-text
    // argument.
    const auto* args = std::get_if<Json>(&request.body);
    if (args && args->is_object()) {
        const auto found = args->find(name);
        if (found != args->end() && found->is_string()) return found->get<std::string>();
    }
    throw CommandError("missing text argument " + std::string(name));
}

// The reference points into the request, so it must not outlive it.
const Bytes& body_bytes(const Request& request) {
    const auto* bytes = std::get_if<Bytes>(&request.body);
    if (!bytes) throw CommandError("expected the file's bytes");
    return *bytes;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Zero is a valid digit, so -1 marks a character that is not hexadecimal.
    return -1;
}

bool visible_ascii(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative; the cast gives them their
        // real value.
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

}  // namespace

std::string percent_decode(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Decoding needs two characters after the sign: "%41" becomes "A" (4 * 16 + 1 = 65), while
        // a trailing "%4" is kept as it stands.
        if (value[i] == '%' && value.size() - i > 2) {
            const int high = hex_value(value[i + 1]);
            const int low = hex_value(value[i + 2]);
            if (high < 0 || low < 0) throw CommandError("invalid digit found in string");
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

std::string read_header(const Request& request, std::string_view name) {
    std::string key(name);
    // Stored header names are in lower case, so the lookup key must be too; the error keeps the
    // caller's spelling.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = request.headers.find(key);
    if (found == request.headers.end()) throw CommandError("missing " + std::string(name));
    if (!visible_ascii(found->second)) throw CommandError("failed to convert header to a str");
    std::string decoded = percent_decode(found->second);
    // Checked after decoding, because escapes made of plain ASCII can still produce bytes that are
    // not UTF-8, such as "%FF".
    if (auto error = utf8_error(decoded)) throw CommandError(*error);
    return decoded;
}

}  // namespace ruvo
