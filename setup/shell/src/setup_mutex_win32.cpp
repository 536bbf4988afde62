#include <windows.h>

#include "setup/shell/src/setup_mutex.h"
#include "shell/src/wide_text.h"

namespace ruvo::setup {

std::string setup_mutex_name() {
    return "Local\\QuibRuvoSetup";
}

bool SetupMutex::take() {
    // Not owned: only its existence counts. The system drops it when the last handle
    // closes, however the program ends, so a crashed setup never blocks the next.
    const std::wstring name = widen(setup_mutex_name());
    UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
    const DWORD error = ::GetLastError();
    if (!mutex || error == ERROR_ALREADY_EXISTS) return false;
    held_ = std::move(mutex);
    return true;
}

}  // namespace ruvo::setup
