#include <windows.h>

#include "setup/shell/src/message_box.h"
#include "shell/src/wide_text.h"

namespace ruvo::setup {

bool message_box(const std::string& text, BoxIcon icon, bool yes_no) {
    const UINT style = (yes_no ? MB_YESNO : MB_OK) |
                       (icon == BoxIcon::question ? MB_ICONQUESTION : MB_ICONINFORMATION) |
                       MB_SETFOREGROUND;
    return ::MessageBoxW(nullptr, widen(text).c_str(), L"Quib Ruvo Setup", style) == IDYES;
}

}  // namespace ruvo::setup
