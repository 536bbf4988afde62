/*
 * Converts text between UTF-8 and the system's UTF-16, copies text into task memory, and turns
 * failure codes into readable text or exceptions.
 */
#include "platform/win32/com.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace platform::win32 {

std::wstring widen(std::string_view text) {
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // The first call only measured. As the length was given explicitly, the size counts no
    // terminator, and the string adds its own.
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

LPWSTR co_copy(std::wstring_view text) {
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
    // A view need not end in a terminator, so one is added in the extra place allocated above.
    copy[text.size()] = L'\0';
    return copy;
}

std::string hresult_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

void check(HRESULT result, std::string_view what) {
    if (FAILED(result)) throw std::runtime_error(std::string(what) + " (error " + hresult_text(result) + ")");
}

}  // namespace platform::win32
