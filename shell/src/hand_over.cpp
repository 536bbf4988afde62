// The single instance's rules that are the same on every platform: the pipe's name,
// the message and its exchange, and which start-up paths are taken.
#include <exception>

#include "shell/src/file_system.h"
#include "shell/src/hand_over_channel.h"
#include "shell/src/path_rule.h"
#include "shell/src/sha256.h"
#include "shell/src/single_instance.h"
#include "shell/src/text.h"

namespace ruvo {

// Sixteen hash digits keep the name the same length for any identity, and the session number keeps
// sessions apart: session 2 ends the name with "-2".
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
    // Granted before it is queued, so whoever takes the path from the queue finds it already
    // allowed.
    shell.granted.grant(path);
    shell.startup.push(path);
    return true;
}

bool hand_over_message(const Connection& server, const Bytes& message,
                       Clock::time_point deadline) {
    if (!send_all(server, message.data(), message.size(), deadline)) return false;
    std::uint8_t reply = 0;
    if (!receive_exact(server, &reply, 1, deadline)) return false;
    return reply == hand_over_taken;
}

void handle_hand_over(Connection client, Shell& shell, const std::function<void()>& announce,
                      const UserId& own) {
    const auto peer = client_user(client);
    if (!peer || !same_user(*peer, own)) return;
    if (!ready_for_exchange(client)) return;
    // A client that stops writing cannot hold the server: it has given up by then too.
    const auto deadline = Clock::now() + decision_window;
    std::uint8_t length_bytes[4];
    if (!receive_exact(client, length_bytes, 4, deadline)) return;
    const std::uint32_t length = length_bytes[0] | (length_bytes[1] << 8) |
                                 (length_bytes[2] << 16) |
                                 (static_cast<std::uint32_t>(length_bytes[3]) << 24);
    if (length > hand_over_limit) return;
    std::string text(length, '\0');
    if (!receive_exact(client, reinterpret_cast<std::uint8_t*>(text.data()), length, deadline))
        return;
    // Taking the files of a start that gave up (this server was busy, or still
    // starting, for its whole three seconds) would open every one of them twice.
    if (peer_has_closed(client)) return;
    for (const auto& path : split_hand_over_text(text))
        accept_startup_path(shell, path);
    // The window may be gone or refuse the focus; the files are queued regardless, and
    // a failure escaping this thread would end the editor with everything unsaved.
    try {
        if (announce) announce();
    } catch (const std::exception&) {
    }
    const std::uint8_t reply = hand_over_taken;
    (void)send_all(client, &reply, 1, Clock::now() + decision_window);
}

}  // namespace ruvo
