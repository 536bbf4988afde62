#include <windows.h>

#include <thread>

#include "shell/src/hand_over_channel.h"
#include "shell/src/single_instance.h"
#include "shell/src/text.h"
#include "shell/src/unique_handle.h"
#include "shell/src/wide_text.h"

namespace ruvo {
namespace {

using namespace std::chrono_literals;

constexpr DWORD output_buffer = 16;
constexpr DWORD input_buffer = 65536;
const std::string pipe_prefix = "\\\\.\\pipe\\";

DWORD remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

// The raw bytes of the security identifier of the process's token user; empty when
// any step fails.
UserId user_of_process(DWORD pid) {
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    HANDLE token_handle = nullptr;
    if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &token_handle)) return {};
    UniqueHandle token(token_handle);
    alignas(TOKEN_USER) std::uint8_t buffer[512] = {};
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    const auto* bytes = static_cast<const std::uint8_t*>(sid);
    return UserId(bytes, bytes + ::GetLengthSid(sid));
}

// The server's instances: overlapped, so that every wait on a client can end at a
// deadline; the rest as the name's owner and its clients agree.
UniqueHandle make_instance(const std::string& name, bool first) {
    const DWORD open_mode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return UniqueHandle(::CreateNamedPipeW(
        widen(name).c_str(), open_mode,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, output_buffer, input_buffer, 0, nullptr));
}

// One overlapped read or write of exactly `size` bytes, ended (and cancelled) at the
// deadline. A read of no byte (the other end closed) is a failure.
bool transfer(HANDLE pipe, bool write, std::uint8_t* data, std::size_t size,
              Clock::time_point deadline) {
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return false;
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.get();
        const auto ask = static_cast<DWORD>(size - done);
        const BOOL started = write ? ::WriteFile(pipe, data + done, ask, nullptr, &overlapped)
                                   : ::ReadFile(pipe, data + done, ask, nullptr, &overlapped);
        if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
        DWORD n = 0;
        if (::WaitForSingleObject(event.get(), remaining_ms(deadline)) != WAIT_OBJECT_0) {
            ::CancelIoEx(pipe, &overlapped);
            ::GetOverlappedResult(pipe, &overlapped, &n, TRUE);
            return false;
        }
        if (!::GetOverlappedResult(pipe, &overlapped, &n, FALSE) || n == 0) return false;
        done += n;
    }
    return true;
}

// Waits for the next client on the instance; whether one is connected.
bool wait_for_client(HANDLE instance) {
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    if (::ConnectNamedPipe(instance, &overlapped)) return true;
    const DWORD err = ::GetLastError();
    if (err == ERROR_PIPE_CONNECTED) return true;
    if (err != ERROR_IO_PENDING) return false;
    DWORD n = 0;
    return ::GetOverlappedResult(instance, &overlapped, &n, TRUE) != 0;
}

enum class Attempt { handed_over, try_later };

// Hands the message to the instance that owns the name, trying again while the pipe
// is busy, until the deadline.
Attempt hand_over_once(const std::string& name, const Bytes& message,
                       Clock::time_point deadline) {
    const std::wstring wide = widen(name);
    while (Clock::now() < deadline) {
        UniqueHandle pipe(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (!pipe) {
            if (::GetLastError() != ERROR_PIPE_BUSY) return Attempt::try_later;
            ::WaitNamedPipeW(wide.c_str(), std::min<DWORD>(500, remaining_ms(deadline) + 1));
            continue;
        }
        ULONG server = 0;
        if (!::GetNamedPipeServerProcessId(pipe.get(), &server) ||
            !same_user(user_of_process(server), own_user()))
            return Attempt::try_later;
        // The first instance may then bring its window in front of the person's.
        ::AllowSetForegroundWindow(server);
        return hand_over_message(pipe, message, deadline) ? Attempt::handed_over
                                                          : Attempt::try_later;
    }
    return Attempt::try_later;
}

}  // namespace

bool ready_for_exchange(const Connection&) {
    return true;  // every instance is made overlapped
}

bool send_all(const Connection& peer, const std::uint8_t* data, std::size_t size,
              Clock::time_point deadline) {
    // Only read from: WriteFile takes the bytes as they are.
    return transfer(peer.get(), true, const_cast<std::uint8_t*>(data), size, deadline);
}

bool receive_exact(const Connection& peer, std::uint8_t* data, std::size_t size,
                   Clock::time_point deadline) {
    return transfer(peer.get(), false, data, size, deadline);
}

bool peer_has_closed(const Connection& peer) {
    DWORD available = 0;
    return !::PeekNamedPipe(peer.get(), nullptr, 0, nullptr, &available, nullptr) &&
           ::GetLastError() == ERROR_BROKEN_PIPE;
}

std::optional<UserId> client_user(const Connection& client) {
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(client.get(), &pid)) return std::nullopt;
    return user_of_process(pid);
}

UserId own_user() {
    return user_of_process(::GetCurrentProcessId());
}

bool same_user(const UserId& peer, const UserId& own) {
    return !own.empty() && peer == own;
}

std::string pipe_name_for(UserId user, unsigned long session) {
    return pipe_prefix +
           pipe_name_from({reinterpret_cast<const char*>(user.data()), user.size()}, session);
}

unsigned long login_session() {
    DWORD session = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return 0;
    return session;
}

std::string pipe_name() {
    return pipe_name_for(own_user(), login_session());
}

Decision decide_instance(const std::string& name, const std::vector<std::string>& args,
                         Clock::time_point deadline) {
    const Bytes message = encode_hand_over(args);
    while (Clock::now() < deadline) {
        // An owner is looked for before this start tries to become one. Windows alone
        // would not need it (the first instance's flag fails while any instance of the
        // name exists), but Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE, and there every
        // later start would otherwise make an instance of its own and never hand over.
        // With no owner the pipe is not found at once, so this costs a start nothing.
        if (hand_over_once(name, message, deadline) == Attempt::handed_over)
            return {Role::handed_over, {}};
        if (UniqueHandle first = make_instance(name, true))
            return {Role::first, Listener{std::move(first), name}};
        const DWORD err = ::GetLastError();
        if (err != ERROR_ACCESS_DENIED && err != ERROR_PIPE_BUSY) return {Role::standalone, {}};
        // The owner may be ending; then the next round makes this start the first.
        std::this_thread::sleep_for(std::min<Clock::duration>(100ms, deadline - Clock::now()));
    }
    return {Role::standalone, {}};
}

void serve_hand_overs(Listener listener, Shell& shell, std::function<void()> announce) {
    const UserId own = own_user();
    UniqueHandle current = std::move(listener.instance);
    for (;;) {
        const bool connected = wait_for_client(current.get());
        // The next instance exists before this client is served, so a later start can
        // write at once and waits only for its reply.
        UniqueHandle next;
        while (!(next = make_instance(listener.name, false)))
            std::this_thread::sleep_for(200ms);
        if (connected) handle_hand_over(std::move(current), shell, announce, own);
        current = std::move(next);
    }
}

}  // namespace ruvo
