// One editor per user and login session. The first start owns a pipe named after the
// user and the session; a later start hands its arguments to it and ends. On Windows it
// is a named pipe. Here it is a Unix socket in $XDG_RUNTIME_DIR (where no one else can
// take the name first; a file left by a first instance that crashed is cleared when
// nothing answers on it), or abstract where there is no such folder. The exchange: a
// 4-byte little-endian length, the arguments as UTF-8 joined by NUL, and one reply byte
// 0x01 when the first instance took them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/src/command.h"
#include "shell/src/pipe_end.h"
#include "shell/src/shell.h"

namespace ruvo {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t hand_over_limit = 65536;
inline constexpr std::uint8_t hand_over_taken = 0x01;
// How long a start may take to settle whether it is the first; also how long either
// side waits on the other in one exchange.
inline constexpr auto decision_window = std::chrono::seconds(3);

// "quib-ruvo-", 16 hexadecimal digits of the SHA-256 of the user's identity bytes, "-",
// the login session id (0 when unknown). The identity is the user id's decimal text
// here, the raw bytes of the user's security identifier on Windows, where the name
// also carries the pipe prefix "\\.\pipe\".
std::string pipe_name_for(UserId user, unsigned long session);
// The name's shape over identity bytes, without any prefix.
std::string pipe_name_from(std::string_view identity, unsigned long session);
std::string pipe_name();
unsigned long login_session();

Bytes encode_hand_over(const std::vector<std::string>& args);
// The message text as paths: split at NUL, empty pieces dropped, every byte kept.
std::vector<std::string> split_hand_over_text(std::string_view text);

enum class Role { first, handed_over, standalone };

struct Decision {
    Role role = Role::standalone;
    Listener listener;  // the first instance's pipe, for the server
};

// Becomes the first instance, hands `args` over to the one already running, or gives
// up and runs standalone once `deadline` passes. Every wait, the reply's included,
// ends at the deadline, so a first instance that never answers cannot hold this start.
Decision decide_instance(const std::string& name, const std::vector<std::string>& args,
                         Clock::time_point deadline);

// This process's user, whom a peer's user must be.
UserId own_user();

// Whether a peer's user is ours: only the same user may hand files over. A user that
// could not be read is nobody's.
bool same_user(const UserId& peer, const UserId& own);

// A start-up path is granted and queued when it passes the path rule and names an
// existing file that is not a folder; anything else is dropped without a word.
bool accept_startup_path(Shell& shell, const std::string& path);

// Serves one connected client: same-user check, the message within its limit, the
// paths accepted, `announce` called (bring the window forward, tell the page; it
// should post to the event loop rather than wait, and a failure of it is ignored), the
// reply. A client that breaks any rule, or has already closed (it gave up waiting and
// runs on its own), is closed without a reply.
void handle_hand_over(Connection client, Shell& shell, const std::function<void()>& announce,
                      const UserId& own);

// The server loop for the life of the process, one client at a time. Later clients
// wait (in the socket's backlog, or on the pipe's next instance) while one is handled.
[[noreturn]] void serve_hand_overs(Listener listener, Shell& shell, std::function<void()> announce);

}  // namespace ruvo
