#include <windows.h>

#include "shell/src/link_opener.h"
#include "shell/src/system_error.h"
#include "shell/src/text.h"
#include "shell/src/wide_text.h"

namespace ruvo {
namespace {

// The handler takes the rest of the command line as the address. Spaces, quotation
// marks and control characters cannot stand in an address anyway; percent-encoded,
// they cannot end it early or reach the opener as a further argument.
std::wstring address_for_command_line(const std::string& url) {
    std::string safe;
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == '"') {
            static constexpr char digits[] = "0123456789ABCDEF";
            safe += '%';
            safe += digits[b >> 4];
            safe += digits[b & 0x0F];
        } else {
            safe += c;
        }
    }
    return widen(safe);
}

}  // namespace

const std::string_view default_link_opener = "rundll32";

void start_link_opener(const std::string& opener, const std::string& url) {
    std::wstring command = L"\"" + widen(opener) + L"\" url.dll,FileProtocolHandler " +
                           address_for_command_line(url);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handle of ours is inherited: the opener may start a browser that runs for hours.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                          &startup, &process))
        throw SystemError(last_error());
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

}  // namespace ruvo
