#include <windows.h>

#include <utility>

#include "setup/shell/src/setup_process.h"
#include "shell/src/text.h"
#include "shell/src/wide_text.h"

namespace ruvo::setup {

namespace {

struct Started {
    UniqueHandle process;
    DWORD id = 0;
};

// The program's name is argument zero, quoted like the rest; the system looks a bare
// name up as it does for any command line. No handle of ours is handed down.
std::variant<Started, SystemError> create(const std::string& path,
                                          const std::vector<std::string>& args, DWORD flags) {
    std::wstring command = quote_argument(widen(path));
    for (const auto& arg : args) command += L" " + quote_argument(widen(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                          &startup, &info))
        return SystemError(last_error());
    ::CloseHandle(info.hThread);
    return Started{UniqueHandle(info.hProcess), info.dwProcessId};
}

}  // namespace

Process::Process(Process&& other) noexcept
    : handle_(std::move(other.handle_)), id_(std::exchange(other.id_, no_process_id)) {}

Process& Process::operator=(Process&& other) noexcept {
    handle_ = std::move(other.handle_);
    id_ = std::exchange(other.id_, no_process_id);
    return *this;
}

// A process dropped before its end is left to run; only our handle to it is closed.
Process::~Process() = default;

std::variant<Process, SystemError> Process::start(const std::string& path,
                                                  const std::vector<std::string>& args) {
    // The engine and the uninstaller work silently: a console program among them opens
    // no console window beside the setup's.
    auto started = create(path, args, CREATE_NO_WINDOW);
    if (started.index() == 1) return std::get<1>(started);
    auto& process = std::get<0>(started);
    return Process(std::move(process.process), process.id);
}

std::variant<Process, SystemError> Process::start_fd(ProgramFile file, const std::string& name,
                                                     const std::vector<std::string>& args) {
    // The caller's handle was opened sharing reading only: while it is open nobody can
    // write the file, rename it or delete it, so the name still names the proved file.
    if (!file || file == INVALID_HANDLE_VALUE)
        return SystemError(ERROR_INVALID_HANDLE);
    return start(name, args);
}

Process::Status Process::ask(bool wait) {
    if (!handle_) return {true, 0, {}};
    switch (::WaitForSingleObject(handle_.get(), wait ? INFINITE : 0)) {
        case WAIT_TIMEOUT: return {false, 0, {}};
        case WAIT_OBJECT_0: break;
        default: return {false, 0, SystemError(last_error())};
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(handle_.get(), &code))
        return {false, 0, SystemError(last_error())};
    // Codes such as 0xC0000005 read as negative, as a signed 32-bit number.
    return {true, static_cast<int>(code), {}};
}

bool Process::kill() {
    if (!handle_ || !::TerminateProcess(handle_.get(), 1)) return false;
    return ::WaitForSingleObject(handle_.get(), INFINITE) == WAIT_OBJECT_0;
}

ProcessId Process::pid() const {
    return id_;
}

std::optional<SystemError> start_detached(const std::string& path,
                                          const std::vector<std::string>& args) {
    auto started = create(path, args, 0);
    if (started.index() == 1) return std::get<1>(started);
    return std::nullopt;
}

std::optional<SystemError> show_in_file_manager(const std::string& file) {
    // By its full path: a bare name is looked for first beside the setup program, in a
    // downloads folder where anything may lie.
    wchar_t windows[MAX_PATH + 1];
    const UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return SystemError(last_error());
    return start_detached(narrow({windows, n}) + "\\explorer.exe", {"/select," + file});
}

}  // namespace ruvo::setup
