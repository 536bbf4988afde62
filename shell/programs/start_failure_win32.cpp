#include <windows.h>

#include "shell/programs/start_failure.h"
#include "shell/src/wide_text.h"

namespace ruvo {

// A window program has no console: the sentence goes in a message box.
void say_start_failure(const std::string& text) {
    ::MessageBoxW(nullptr, widen(text).c_str(), L"Quib Ruvo", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace ruvo
