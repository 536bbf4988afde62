#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "setup_mutex.h"
#include "sha256.h"

namespace ruvo::setup {

std::string setup_mutex_name() {
    // A session here is what shares a runtime folder: two logins of one user each have
    // their own, as Windows' "Local\" names are per session.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return "QuibRuvoSetup-" + std::to_string(::geteuid()) + "-" +
           sha256_hex(runtime ? runtime : "").substr(0, 16);
}

bool SetupMutex::take() {
    // An abstract socket: the system frees its name when the process ends, however it
    // ends, so a crashed setup never blocks the next.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    const std::string name = setup_mutex_name();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
    held_ = std::move(fd);
    return true;
}

}  // namespace ruvo::setup
