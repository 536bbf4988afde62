#include <windows.h>

#include <array>
#include <stdexcept>

#include "shell/src/wide_text.h"
#include "shell/src/windows_grant_key.h"

// The system's own case mapping (LCMapStringEx, invariant locale) gives the simple
// one-to-one lowercase. The full mapping differs from it in two places only, outside
// the Turkish and Lithuanian rules the invariant locale never applies: capital I with
// dot above becomes "i" and a combining dot, and a capital sigma that ends a word
// becomes the final sigma. Both are added here. Which letters are cased and which
// characters are ignored around a word's end come from the system's character types.
namespace ruvo {
namespace {

constexpr wchar_t capital_i_with_dot = 0x0130;
constexpr wchar_t capital_sigma = 0x03A3;
constexpr wchar_t small_sigma = 0x03C3;
constexpr wchar_t final_sigma = 0x03C2;

WORD character_type(DWORD kind, wchar_t c) {
    WORD type = 0;
    ::GetStringTypeW(kind, &c, 1, &type);
    return type;
}

bool is_cased(wchar_t c) {
    return (character_type(CT_CTYPE1, c) & (C1_UPPER | C1_LOWER)) != 0;
}

// Marks, modifiers and format characters, and the punctuation that may stand inside a
// word (apostrophes, full stops, colons, middle dots).
bool is_case_ignorable(wchar_t c) {
    static constexpr std::array<wchar_t, 14> inside_words{
        0x0027, 0x002E, 0x003A, 0x005E, 0x0060, 0x00A8, 0x00AD, 0x00AF,
        0x00B4, 0x00B7, 0x00B8, 0x2018, 0x2019, 0x2024};
    for (const wchar_t w : inside_words)
        if (c == w) return true;
    if (c >= 0x200B && c <= 0x200F) return true;  // zero-width characters and marks
    return (character_type(CT_CTYPE3, c) & (C3_NONSPACING | C3_DIACRITIC)) != 0;
}

// A capital sigma ends a word when a cased letter comes before it and none after it,
// characters that case ignores being skipped on both sides.
bool ends_word(const std::wstring& text, std::size_t at) {
    std::size_t before = at;
    while (before > 0 && is_case_ignorable(text[before - 1]))
        --before;
    if (before == 0 || !is_cased(text[before - 1])) return false;
    std::size_t after = at + 1;
    while (after < text.size() && is_case_ignorable(text[after]))
        ++after;
    return after == text.size() || !is_cased(text[after]);
}

std::wstring simple_lowercase(const std::wstring& text) {
    if (text.empty()) return text;
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(),
                                  static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (n == 0 ||
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(),
                        static_cast<int>(text.size()), out.data(), n, nullptr, nullptr, 0) != n ||
        out.size() != text.size())
        throw std::runtime_error("the system could not lowercase a path");
    return out;
}

}  // namespace

std::string windows_grant_key(std::string_view path) {
    const std::wstring text = widen(path);
    const std::wstring lowered = simple_lowercase(text);
    std::wstring key;
    key.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == capital_i_with_dot) {
            key += L"i\u0307";
        } else if (text[i] == capital_sigma) {
            key += ends_word(text, i) ? final_sigma : small_sigma;
        } else {
            key += lowered[i];
        }
    }
    return narrow(key);
}

}  // namespace ruvo
