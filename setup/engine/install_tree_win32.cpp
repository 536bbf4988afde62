#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "setup/engine/carried_files.h"
#include "setup/engine/install_tree.h"
#include "setup/shell/src/platform_paths.h"
#include "shell/src/sha256.h"
#include "shell/src/system_error.h"
#include "shell/src/text.h"
#include "shell/src/unique_handle.h"
#include "shell/src/wide_text.h"
#include "shell/src/windows_grant_key.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& path, DWORD err) {
    throw SystemError(static_cast<int>(err), path);
}

}  // namespace

void flush_tree(const std::string& folder) {
    // Windows flushes a file through a handle of its own; there is no flush of a whole drive
    // for a user.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(as_path(folder), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        UniqueHandle file(::CreateFileW(it->path().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file || !::FlushFileBuffers(file.get())) fail(path_text(it->path()), ::GetLastError());
    }
    if (ec) throw std::runtime_error(folder + ": " + ec.message());
}

void exchange_folders(const std::string& staged, const std::string& target) {
    // Windows has no exchange of two names: the old folder steps aside, the new one takes
    // its name, and the old one goes under the staged name; the first failure puts back
    // what moved.
    const std::wstring from = widen(staged), to = widen(target), old = widen(staged + ".old");
    if (!::MoveFileExW(to.c_str(), old.c_str(), 0)) fail(target, ::GetLastError());
    if (!::MoveFileExW(from.c_str(), to.c_str(), 0)) {
        const DWORD err = ::GetLastError();
        ::MoveFileExW(old.c_str(), to.c_str(), 0);
        fail(target, err);
    }
    // The new install is in place now; should the old one not move on, it stays whole
    // beside it rather than be lost.
    ::MoveFileExW(old.c_str(), from.c_str(), 0);
}

InstallLock::InstallLock(const std::string& target) {
    // The session's runs on the same parent folder meet at one mutex, named after it.
    const std::string parent = path_text(as_path(target).parent_path());
    const std::wstring name = L"Local\\QuibRuvoEngine-" + widen(sha256_hex(windows_grant_key(parent)).substr(0, 16));
    held_ = UniqueHandle(::CreateMutexW(nullptr, FALSE, name.c_str()));
    if (held_) ::WaitForSingleObject(held_.get(), INFINITE);  // abandoned by a killed run: ours then
}

void stop_here_for_tests(std::string_view point) {
    const char* asked = std::getenv("RUVO_TEST_STOP_AT");
    if (asked && std::string_view(asked) == point) ::TerminateProcess(::GetCurrentProcess(), 137);
}

}  // namespace ruvo::setup
