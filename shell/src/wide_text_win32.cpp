/*
 * Converts between UTF-8 and UTF-16 by asking the system for the length first and then filling a
 * string of that size, and quotes command-line arguments.
 */
#include "shell/src/wide_text.h"

#include <windows.h>

#include "shell/src/text.h"

namespace ruvo {

std::wstring widen(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    // The system call fails on a length of zero, so empty text returns early.
    if (valid.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()),
                                        nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

std::wstring quote_argument(std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: one backslash and a quote become three
        // backslashes and a quote, while a\b c keeps its single one.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Doubled so that the closing quote still ends the argument.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace ruvo
