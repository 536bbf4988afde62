// The single instance's rules that are the same on every platform: the pipe's name,
// the message, and which start-up paths are taken.
#include "file_system.h"
#include "path_rule.h"
#include "sha256.h"
#include "single_instance.h"
#include "text.h"

namespace ruvo {

// Sixteen hash digits keep the name the same length for any identity, and the session number keeps
// sessions apart: session 2 ends the name with "-2".
std::string pipe_name_from(std::string_view identity, unsigned long session) {
    return "quib-ruvo-" + sha256_hex(identity).substr(0, 16) + "-" + std::to_string(session);
}

// The message is the text's length in four bytes, lowest first, then the arguments joined by null
// characters. "ab" and "c" give 04 00 00 00 61 62 00 63.
Bytes encode_hand_over(const std::vector<std::string>& args) {
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) text.push_back('\0');
        text += to_valid_utf8(args[i]);
    }
    const auto n = static_cast<std::uint32_t>(text.size());
    Bytes message(4 + text.size());
    for (int i = 0; i < 4; ++i)
        message[i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::copy(text.begin(), text.end(), message.begin() + 4);
    return message;
}

std::vector<std::string> split_hand_over_text(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= valid.size()) {
        const std::size_t end = std::min(valid.find('\0', start), valid.size());
        if (end > start) pieces.push_back(valid.substr(start, end - start));
        // Stepping past the end finishes the loop: for "a", two nulls and "b", start goes 0, 2, 3,
        // 5, and the empty piece at 2 is skipped.
        start = end + 1;
    }
    return pieces;
}

bool accept_startup_path(Shell& shell, const std::string& path) {
    if (path_rule_error(path)) return false;
    if (!is_existing_non_folder(path)) return false;
    // Granted before it is queued, so whoever takes the path from the queue finds it already
    // allowed.
    shell.granted.grant(path);
    shell.startup.push(path);
    return true;
}

}  // namespace ruvo
