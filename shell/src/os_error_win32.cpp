/*
 * Turns a Windows error code into the system's own sentence, trimmed and narrowed, with the number
 * after it.
 */
#include <windows.h>

#include "shell/src/text.h"
#include "shell/src/wide_text.h"

namespace ruvo {

std::string os_error_text(int err) {
    wchar_t* buffer = nullptr;
    // The system allocates this buffer, so it must be freed with LocalFree once copied; inserts
    // stay unexpanded because no arguments are passed for them.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(err), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n ? std::wstring(buffer, n) : L"Unknown error";
    if (buffer) ::LocalFree(buffer);
    // The system ends its sentences with a line break.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return narrow(text) + " (os error " + std::to_string(err) + ")";
}

int last_error() {
    return static_cast<int>(::GetLastError());
}

}  // namespace ruvo
