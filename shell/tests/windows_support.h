// Helpers for the Windows build's own tests, beside those of test_support.h: message
// boxes found by their process and caption.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/tests/test_support.h"

namespace ruvo::test {

// The message box that process `pid` shows with `caption`: its window and its text;
// none while it shows none.
struct FoundBox {
    HWND window = nullptr;
    std::string text;
};
std::optional<FoundBox> message_box_of(DWORD pid, std::wstring_view caption);

}  // namespace ruvo::test
