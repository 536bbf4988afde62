/*
 * Builds the three kinds of Response, copying text answers into bytes and moving byte answers in
 * with their headers, and percent-encodes text byte by byte.
 */
#include "platform/platform.h"

namespace platform {

Response Response::json(std::string_view text) {
    return {Kind::json, Bytes(text.begin(), text.end()), {}};
}

Response Response::bytes(Bytes bytes, std::map<std::string, std::string> headers) {
    return {Kind::bytes, std::move(bytes), std::move(headers)};
}

Response Response::failure(std::string_view text) {
    return {Kind::failure, Bytes(text.begin(), text.end()), {}};
}

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
        if (kept) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits come first: a space, 0x20, gives hex[2] and hex[0], so %20; the
            // two UTF-8 bytes of é give %C3%A9.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace platform
