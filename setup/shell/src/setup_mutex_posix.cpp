#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "setup/shell/src/setup_mutex.h"
#include "shell/src/runtime_folder.h"
#include "shell/src/sha256.h"

namespace ruvo::setup {

std::string setup_mutex_name() {
    // A session here is what shares a runtime folder: two logins of one user each have
    // their own, as Windows' "Local\" names are per session.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return "QuibRuvoSetup-" + std::to_string(::geteuid()) + "-" +
           sha256_hex(runtime ? runtime : "").substr(0, 16);
}

bool SetupMutex::take() {
    const std::string name = setup_mutex_name();
    // A lock in the login's private runtime folder: no other user can enter it to take
    // the name first, and the lock goes with the process however it ends.
    if (const auto folder = private_runtime_folder()) {
        UniqueFd lock(::open((*folder + "/" + name + ".lock").c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;
        held_ = std::move(lock);
        return true;
    }
    // Else an abstract socket, which anyone may bind: the system frees its name when the
    // process ends, however it ends, so a crashed setup never blocks the next.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
    held_ = std::move(fd);
    return true;
}

}  // namespace ruvo::setup
