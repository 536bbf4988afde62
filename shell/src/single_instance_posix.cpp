#include "shell/src/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "shell/src/hand_over_channel.h"
#include "shell/src/path_rule.h"
#include "shell/src/runtime_folder.h"
#include "shell/src/sha256.h"
#include "shell/src/text.h"

namespace ruvo {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view abstract_name_taken_text =
    "Quib Ruvo: another user holds the name this session's copies of Quib Ruvo meet by "
    "(there is no private XDG_RUNTIME_DIR to keep it in), so this copy runs on its own and "
    "sheets opened later start copies of their own.";

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    std::string file;  // the socket's file; empty for an abstract name
};

// A socket file in the runtime folder; else an abstract name, which has no owner (anyone
// may take it) and needs no file, gone with the process that holds it.
SocketAddress socket_address(const std::string& name) {
    SocketAddress out;
    out.address.sun_family = AF_UNIX;
    if (const auto folder = private_runtime_folder()) {
        const std::string file = *folder + "/" + name;
        if (file.size() < sizeof(out.address.sun_path)) {
            std::memcpy(out.address.sun_path, file.c_str(), file.size() + 1);
            out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + file.size() + 1);
            out.file = file;
            return out;
        }
    }
    const std::size_t n = std::min(name.size(), sizeof(out.address.sun_path) - 1);
    std::memcpy(out.address.sun_path + 1, name.data(), n);
    out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return out;
}

int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until the socket is ready for `events`, or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remaining_ms(deadline));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

std::optional<ucred> peer_credentials(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return std::nullopt;
    return cred;
}

enum class Attempt { handed_over, try_later, other_user };

// One exchange with the instance that owns the name.
Attempt hand_over_once(const std::string& name, const Bytes& message, Clock::time_point deadline) {
    const SocketAddress to = socket_address(name);
    while (Clock::now() < deadline) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return Attempt::try_later;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to.address), to.length) != 0) {
            // A full backlog: the first instance is busy with another start.
            if (errno == EAGAIN || errno == EINTR) {
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(50ms, deadline - Clock::now()));
                continue;
            }
            return Attempt::try_later;
        }
        const auto server = peer_credentials(fd.get());
        if (!server) return Attempt::try_later;
        if (!same_user(server->uid, own_user())) return Attempt::other_user;
        return hand_over_message(fd, message, deadline) ? Attempt::handed_over
                                                        : Attempt::try_later;
    }
    return Attempt::try_later;
}

// Whether a first instance listens on the socket file: a file left by one that crashed
// refuses every connection.
bool someone_answers(const SocketAddress& address) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe) return true;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address.address),
                  address.length) == 0)
        return true;
    return errno != ECONNREFUSED && errno != ENOENT;
}

// Waits for the lock that makes binding and clearing a dead socket file one step, so
// that two starts that both find the file dead cannot each remove the other's fresh
// one; false when the deadline passes first.
bool wait_for_lock(int lock, Clock::time_point deadline) {
    for (;;) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no locks here
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

int bind_and_listen(int fd, const SocketAddress& address) {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0)
        return errno;
    return ::listen(fd, SOMAXCONN) == 0 ? 0 : errno;
}

// Takes the name for this start: 0 when it is the first instance now, EADDRINUSE when
// another owns the name, another errno when there is no owning it.
int listen_first(int fd, const SocketAddress& address, Clock::time_point deadline) {
    if (address.file.empty()) return bind_and_listen(fd, address);
    const UniqueFd lock(::open((address.file + ".lock").c_str(),
                               O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) return bind_and_listen(fd, address);  // nothing is cleared without it
    if (!wait_for_lock(lock.get(), deadline)) return EADDRINUSE;
    const int err = bind_and_listen(fd, address);
    if (err != EADDRINUSE || someone_answers(address)) return err;
    if (::unlink(address.file.c_str()) != 0 && errno != ENOENT) return errno;
    return bind_and_listen(fd, address);
}

}  // namespace

bool send_all(const Connection& peer, const std::uint8_t* data, std::size_t size,
              Clock::time_point deadline) {
    const int fd = peer.get();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_ready(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool receive_exact(const Connection& peer, std::uint8_t* data, std::size_t size,
                   Clock::time_point deadline) {
    const int fd = peer.get();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_ready(fd, POLLIN, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// A start closes only when it gives up waiting for the reply, and by then it has opened
// its own window with its files.
bool peer_has_closed(const Connection& peer) {
    pollfd p{peer.get(), 0, 0};  // a hang-up is reported whatever is asked for
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

std::optional<UserId> client_user(const Connection& client) {
    const auto cred = peer_credentials(client.get());
    if (!cred) return std::nullopt;
    return cred->uid;
}

bool ready_for_exchange(const Connection& peer) {
    const int flags = ::fcntl(peer.get(), F_GETFL);
    return flags >= 0 && ::fcntl(peer.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

UserId own_user() {
    return ::getuid();
}

bool same_user(const UserId& peer, const UserId& own) {
    return peer == own;
}

std::string pipe_name_for(UserId uid, unsigned long session) {
    return pipe_name_from(std::to_string(uid), session);
}

unsigned long login_session() {
    std::ifstream in("/proc/self/sessionid");
    unsigned long id = 0;
    if (!(in >> id)) return 0;
    // The kernel's "no session" marker is (unsigned)-1.
    return id == 4294967295UL ? 0 : id;
}

std::string pipe_name() {
    return pipe_name_for(own_user(), login_session());
}

Decision decide_instance(const std::string& name, const std::vector<std::string>& args,
                         Clock::time_point deadline) {
    const SocketAddress address = socket_address(name);
    const Bytes message = encode_hand_over(args);
    while (Clock::now() < deadline) {
        UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listener) return {Role::standalone, {}};
        const int err = listen_first(listener.get(), address, deadline);
        if (err == 0) return {Role::first, Listener{std::move(listener), {}}};
        if (err != EADDRINUSE) return {Role::standalone, {}};
        const Attempt attempt = hand_over_once(name, message, deadline);
        if (attempt == Attempt::handed_over) return {Role::handed_over, {}};
        if (attempt == Attempt::other_user && address.file.empty()) {
            // An abstract name has no owner, and another user holding it never lets go:
            // waiting out the three seconds would change nothing.
            std::fputs(abstract_name_taken_text.data(), stderr);
            std::fputc('\n', stderr);
            return {Role::standalone, {}};
        }
        // The owner may be ending; then the next round makes this start the first.
        std::this_thread::sleep_for(std::min<Clock::duration>(100ms, deadline - Clock::now()));
    }
    return {Role::standalone, {}};
}

void serve_hand_overs(Listener listener, Shell& shell, std::function<void()> announce) {
    const UserId own = own_user();
    for (;;) {
        const int fd = ::accept4(listener.instance.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(200ms);
            continue;
        }
        handle_hand_over(Connection(fd), shell, announce, own);
    }
}

}  // namespace ruvo
