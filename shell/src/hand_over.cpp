// The single instance's rules that are the same on every platform: the pipe's name,
// the message, and which start-up paths are taken.
#include "file_system.h"
#include "path_rule.h"
#include "sha256.h"
#include "single_instance.h"
#include "text.h"

namespace ruvo {

std::string pipe_name_from(std::string_view identity, unsigned long session) {
    return "quib-ruvo-" + sha256_hex(identity).substr(0, 16) + "-" + std::to_string(session);
}

Bytes encode_hand_over(const std::vector<std::string>& args) {
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) text.push_back('\0');
        text += args[i];
    }
    const auto n = static_cast<std::uint32_t>(text.size());
    Bytes message(4 + text.size());
    for (int i = 0; i < 4; ++i)
        message[i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::copy(text.begin(), text.end(), message.begin() + 4);
    return message;
}

std::vector<std::string> split_hand_over_text(std::string_view text) {
    // The pieces are the system's bytes as the second start was given them: a name that
    // is not UTF-8 must name the same file here.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool accept_startup_path(Shell& shell, const std::string& path) {
    if (path_rule_error(path)) return false;
    if (!is_existing_non_folder(path)) return false;
    shell.granted.grant(path);
    shell.startup.push(path);
    return true;
}

}  // namespace ruvo
