/*
 * Builds the requests that command tests send and unwraps the replies that come back. A request
 * carries either JSON or raw bytes with headers. Each unwrapper looks first for the kind it wants;
 * on another kind it records a test failure, with the reply's own text where there is some, and
 * returns an empty value, so the test runs on.
 */
#include "shell/tests/command_support.h"

#include <gtest/gtest.h>

#include <cctype>

namespace ruvo::test {

Request args(Json named) {
    Request request;
    request.body = std::move(named);
    return request;
}

Request raw(std::string_view bytes, std::map<std::string, std::string> headers) {
    Request request;
    request.body = Bytes(bytes.begin(), bytes.end());
    request.headers = std::move(headers);
    return request;
}

// Goes byte by byte over the UTF-8 text, so a space becomes "%20" and "é" becomes "%C3%A9".
std::string encode_uri_component(std::string_view text) {
    static constexpr std::string_view kept = "-_.!~*'()";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The 0x80 bound keeps the bytes of a longer character encoded even under a locale whose
        // isalnum accepts them.
        if (std::isalnum(c) && c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (kept.find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

Json json_of(const Reply& reply) {
    if (const auto* json = std::get_if<Json>(&reply)) return *json;
    if (const auto* failure = std::get_if<Failure>(&reply))
        ADD_FAILURE() << "expected JSON, the command failed: " << failure->text;
    else
        ADD_FAILURE() << "expected JSON, got raw bytes";
    return Json();
}

std::string bytes_of(const Reply& reply) {
    if (const auto* bytes = std::get_if<Bytes>(&reply)) return {bytes->begin(), bytes->end()};
    if (const auto* failure = std::get_if<Failure>(&reply))
        ADD_FAILURE() << "expected bytes, the command failed: " << failure->text;
    else
        ADD_FAILURE() << "expected bytes, got JSON " << std::get<Json>(reply).dump();
    return {};
}

std::string failure_of(const Reply& reply) {
    if (const auto* failure = std::get_if<Failure>(&reply)) return failure->text;
    if (const auto* json = std::get_if<Json>(&reply))
        ADD_FAILURE() << "expected a failure, got " << json->dump();
    else
        ADD_FAILURE() << "expected a failure, got raw bytes";
    return {};
}

}  // namespace ruvo::test
