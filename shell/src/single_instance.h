// One editor per user and login session. The first start owns a Unix socket named
// after the user and the session, in $XDG_RUNTIME_DIR (where no one else can take the
// name first; a file left by a first instance that crashed is cleared when nothing
// answers on it), or abstract where there is no such folder; a later start hands its
// arguments to it and ends. The exchange: a 4-byte little-endian length, the arguments as UTF-8
// joined by NUL, and one reply byte 0x01 when the first instance took them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "shell.h"
#include "unique_fd.h"

namespace ruvo {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t hand_over_limit = 65536;
inline constexpr std::uint8_t hand_over_taken = 0x01;
// How long a start may take to settle whether it is the first; also how long either
// side waits on the other in one exchange.
inline constexpr auto decision_window = std::chrono::seconds(3);

// "quib-ruvo-", 16 hexadecimal digits of the SHA-256 of the user id's decimal text,
// "-", the login session id (0 when unknown).
std::string pipe_name_for(uid_t uid, unsigned long session);
std::string pipe_name();
unsigned long login_session();

Bytes encode_hand_over(const std::vector<std::string>& args);
// The message text as paths: invalid UTF-8 repaired, split at NUL, empty pieces dropped.
std::vector<std::string> split_hand_over_text(std::string_view text);

enum class Role { first, handed_over, standalone };

struct Decision {
    Role role = Role::standalone;
    UniqueFd listener;  // the first instance's socket, for the server
};

// Becomes the first instance, hands `args` over to the one already running, or gives
// up and runs standalone once `deadline` passes. Every wait, the reply's included,
// ends at the deadline, so a first instance that never answers cannot hold this start.
Decision decide_instance(const std::string& name, const std::vector<std::string>& args,
                         Clock::time_point deadline);

// Whether a peer's user id is ours: only the same user may hand files over.
inline bool same_user(uid_t peer, uid_t own) {
    return peer == own;
}

// A start-up path is granted and queued when it passes the path rule and names an
// existing file that is not a folder; anything else is dropped without a word.
bool accept_startup_path(Shell& shell, const std::string& path);

// Serves one connected client: same-user check, the message within its limit, the
// paths accepted, `announce` called (bring the window forward, tell the page; it
// should post to the event loop rather than wait, and a failure of it is ignored), the
// reply. A client that breaks any rule, or has already closed (it gave up waiting and
// runs on its own), is closed without a reply.
void handle_hand_over(UniqueFd client, Shell& shell, const std::function<void()>& announce,
                      uid_t own_uid);

// The server loop for the life of the process, one client at a time. The listening
// socket keeps later clients waiting in its backlog while one is handled.
[[noreturn]] void serve_hand_overs(UniqueFd listener, Shell& shell, std::function<void()> announce);

}  // namespace ruvo
