/*
 * Supplies the Windows tests with temporary folders and files, child programs run with their
 * output captured, environment changes that last for a scope, pipe ends and a search for message
 * boxes. Text is held as UTF-8, widened just before a wide system call and narrowed on the way
 * back. Several failures are recorded through gtest while the function still returns, so callers
 * check the result before relying on it.
 */
#include "shell/tests/windows_support.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <random>
#include <thread>

#include "shell/src/file_access.h"
#include "shell/src/file_system.h"
#include "shell/src/single_instance.h"
#include "shell/src/unique_handle.h"
#include "shell/src/wide_text.h"

namespace ruvo::test {

TempDir::TempDir() {
    wchar_t base[MAX_PATH + 1];
    // The returned length leaves out the terminator, and the path ends in a backslash, so the
    // folder name can be appended directly.
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    // Random names, and only a folder made here and now: Wine hands the same process ids
    // out again in a reused prefix, and what an earlier run could not remove (a folder
    // still some ending program's working folder) must never be a later test's start.
    std::random_device random;
    for (;;) {
        // Two 32-bit values as eight hex digits each, plus the terminator, make 17.
        wchar_t tag[17];
        std::swprintf(tag, 17, L"%08x%08x", random(), random());
        const std::wstring folder = std::wstring(base, n) + L"ruvo-test-" + tag;
        if (::CreateDirectoryW(folder.c_str(), nullptr)) {
            path_ = narrow(folder);
            return;
        }
        // Only a name already taken is worth another draw; any other error would repeat forever.
        // The path is still set, so later uses fail on a recognisable name.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "no test folder in the temporary folder: error " << ::GetLastError();
            path_ = narrow(folder);
            return;
        }
    }
}

TempDir::~TempDir() {
    // The overload taking an error code does not throw on a file system error, which matters in a
    // destructor. A file still held open may leave the folder behind.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(widen(path_)), ignored);
}

// Replaces whatever the file held. The handle closes on return, so the next opener meets no
// sharing conflict. A failed ASSERT leaves only this function; the calling test carries on.
void write_file_text(const std::string& path, std::string_view bytes) {
    UniqueHandle file(::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << path;
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                            nullptr));
    ASSERT_EQ(n, bytes.size());
}

// A failed read becomes a fixed text instead of an exception, so a test can poll for a file that
// has yet to appear.
std::string read_file_text(const std::string& path) {
    try {
        const Bytes bytes = read_whole_file(path, own_file_read_limit);
        return std::string(bytes.begin(), bytes.end());
    } catch (const SystemError&) {
        return "<unreadable>";
    }
}

// True for folders as well as files.
bool exists(const std::string& path) {
    return ::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string program_folder() {
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The count excludes the terminator, so this drops the unused rest of the buffer before the
    // last separator is searched for.
    path.resize(n);
    return narrow(path.substr(0, path.find_last_of(L"\\/")));
}

// Runs a program to its end, or kills it after wait_ms, and returns its exit code with all it
// wrote to standard output. Its standard error goes to the test's own. A start that fails or a
// wait that runs out gives nullopt and a recorded failure.
std::optional<Finished> run_program(const std::string& program,
                                    const std::vector<std::string>& args,
                                    unsigned long wait_ms) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    // A start that fails says which step failed and the system's number for it, so that a
    // failure seen once can be told apart from the program's own.
    const auto failed = [&](const char* step) -> std::optional<Finished> {
        // Read first, because building the message may itself change the last error.
        const DWORD error = ::GetLastError();
        ADD_FAILURE() << "running " << program << ": " << step << " failed, error " << error;
        return std::nullopt;
    };
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return failed("CreatePipe");
    // Both ends were created inheritable. The child needs just the write end, so inheritance is
    // then taken off the read end.
    UniqueHandle output(read_end);
    UniqueHandle child_output(write_end);
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    // A child that reads its standard input meets the end at once instead of waiting on the test's
    // console.
    UniqueHandle nothing(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, 0, nullptr));

    // Each part is quoted separately so that spaces inside it do not split it. CreateProcessW may
    // write into this buffer, hence the non-const string.
    std::wstring command = quote_argument(widen(program));
    for (const auto& arg : args)
        command += L" " + quote_argument(widen(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = child_output.get();
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &info))
        return failed("CreateProcessW");
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    // The child now has its own copy of the write end. Were this one kept open, the read loop
    // would never see the pipe close and the join below would hang.
    child_output.reset();

    Finished finished;
    // Output is drained while the child runs; otherwise a child that filled the pipe would block
    // and never exit. Only this thread touches finished.output until the join.
    std::thread reader([&] {
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(output.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
            finished.output.append(buffer, n);
    });
    const DWORD waited = ::WaitForSingleObject(process.get(), wait_ms);
    const bool ended = waited == WAIT_OBJECT_0;
    // Ending the child closes its write end, which lets the reader finish.
    if (!ended) ::TerminateProcess(process.get(), 1);
    reader.join();
    if (!ended) return failed(waited == WAIT_TIMEOUT ? "waiting (timed out)" : "WaitForSingleObject");
    ::GetExitCodeProcess(process.get(), &finished.exit_code);
    return finished;
}

// The system's own block, as UTF-8 text here and wide there.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const std::wstring wide = widen(name_);
    // Without a buffer the call returns the size including the terminator, and the second call
    // returns the length without it: "abc" gives 4, then 3. Zero leaves old_ unset, and the
    // destructor then removes the variable.
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n > 0) {
        std::wstring old(n, L'\0');
        const DWORD got = ::GetEnvironmentVariableW(wide.c_str(), old.data(), n);
        old.resize(got);
        old_ = narrow(old);
    }
    ::SetEnvironmentVariableW(wide.c_str(), widen(value).c_str());
}

ScopedEnv::~ScopedEnv() {
    ::SetEnvironmentVariableW(widen(name_).c_str(), old_ ? widen(*old_).c_str() : nullptr);
}

std::string TempDir::operator/(std::string_view name) const {
    return path_ + "\\" + std::string(name);
}

std::string null_device() {
    return "\\\\.\\NUL";
}

const std::string_view line_end = "\r\n";

std::string program_beside(std::string_view name) {
    return program_folder() + "\\" + std::string(name) + ".exe";
}

// The process id separates test programs running at once, and the counter separates calls within
// one.
std::string unique_pipe_name() {
    static int counter = 0;
    return "\\\\.\\pipe\\quib-ruvo-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

Connection connect_to_instance(const std::string& name) {
    // Overlapped, as a start opens it, so that the exchange's waits end at their deadline.
    return UniqueHandle(::CreateFileW(widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
}

HandOverEnds hand_over_ends() {
    // One instance of a pipe of its own, with the buffers a first instance gives its own.
    const std::string name = unique_pipe_name();
    // Creation fails if the name is already in use, and a single instance means one client at
    // most.
    UniqueHandle server(::CreateNamedPipeW(
        widen(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 16, 65536, 0,
        nullptr));
    if (!server) {
        ADD_FAILURE() << "no pipe: error " << ::GetLastError();
        return {};
    }
    // The server end must exist before the client opens the name; it is moved out only after that.
    return {connect_to_instance(name), std::move(server)};
}

void stop_sending(const Connection&) {}

// Flipping the lowest bit of the last byte gives an id of the same length that differs in one
// byte. An empty id comes back unchanged.
UserId another_user() {
    UserId other = own_user();
    if (!other.empty()) other.back() ^= 1;
    return other;
}

}  // namespace ruvo::test

namespace ruvo::test {

// Looks through the top-level windows for one owned by the process whose title equals the caption,
// and stops at the first. Titles are read up to 63 characters, so a longer caption never matches.
std::optional<FoundBox> message_box_of(DWORD pid, std::wstring_view caption) {
    struct Search {
        DWORD pid;
        std::wstring_view caption;
        std::optional<FoundBox> found;
    } search{pid, caption, std::nullopt};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t title[64] = {};
            ::GetWindowTextW(window, title, 64);
            if (owner != s.pid || std::wstring_view(title) != s.caption) return TRUE;
            wchar_t text[512] = {};
            // The box's text is the static control 0xFFFF, on Windows and on Wine.
            ::GetDlgItemTextW(window, 0xFFFF, text, 512);
            s.found = FoundBox{window, narrow(text)};
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace ruvo::test
