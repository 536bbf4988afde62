#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <cerrno>
#include <stdexcept>

#include "setup/engine/install_tree.h"
#include "setup/shell/src/platform_paths.h"
#include "shell/src/system_error.h"
#include "shell/src/text.h"
#include "shell/src/unique_fd.h"

namespace ruvo::setup {

void flush_tree(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || ::syncfs(dir.get()) != 0) throw SystemError(errno, folder);
}

void exchange_folders(const std::string& staged, const std::string& target) {
    if (::syscall(SYS_renameat2, AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return;
    // A file system without the exchange: two renames, the old one put back on failure.
    const std::string old = staged + ".old";
    if (::rename(target.c_str(), old.c_str()) != 0) throw SystemError(errno, target);
    if (::rename(staged.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::rename(old.c_str(), target.c_str());
        throw SystemError(err, target);
    }
    // The new install is in place now; should the old one not move on, it stays whole
    // beside it rather than be lost.
    ::rename(old.c_str(), staged.c_str());
}

InstallLock::InstallLock(const std::string& target) {
    // The parent folder itself is locked: every run beside the target meets there, and
    // no lock file is left behind.
    const std::filesystem::path parent = as_path(target).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    held_ = UniqueFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held_) return;
    while (::flock(held_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
}

void stop_here_for_tests(std::string_view point) {
    const char* asked = std::getenv("RUVO_TEST_STOP_AT");
    if (!asked) return;
    const std::string_view at = asked;
    if (at == point) ::kill(::getpid(), SIGKILL);
    if (at.size() == point.size() + 6 && at.starts_with(point) && at.ends_with(":pause")) ::kill(::getpid(), SIGSTOP);
}

}  // namespace ruvo::setup
