#include "shell/src/page_path.h"

#include "shell/src/command.h"
#include "shell/src/path_rule.h"
#include "shell/src/text.h"

namespace ruvo {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string path_to_page(std::string_view path) {
    if (!utf8_error(path)) return std::string(path);
    std::string text = to_valid_utf8(path);
    text.push_back('\0');
    text += to_hex({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()});
    return text;
}

std::string path_from_page(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) return std::string(text);
    const std::string_view hex = text.substr(nul + 1);
    const auto refuse = [] { return CommandError(std::string(full_path_text)); };
    if (hex.empty() || hex.size() % 2) throw refuse();
    std::string path;
    path.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) throw refuse();
        path.push_back(static_cast<char>(high * 16 + low));
    }
    // Only the one text path_to_page makes stands for a path: a UTF-8 path in this form,
    // or a readable part that is not the path's own, would let one file go by two names
    // or be shown as another.
    if (path_to_page(path) != text) throw refuse();
    return path;
}

}  // namespace ruvo
