// Windows only: the system's wide (UTF-16) text and our UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace ruvo {

// UTF-8 to UTF-16; invalid parts become U+FFFD.
std::wstring widen(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

// One argument written for a command line so that the system's rules
// (CommandLineToArgvW, the C runtime) read it back unchanged: as it is when it needs no
// quotes, else in double quotes with its quotes and the backslashes before them escaped.
std::wstring quote_argument(std::wstring_view arg);

}  // namespace ruvo
