// The options the environment is made with: the language, the browser's arguments, the
// browser version the SDK was built for, and the page's own scheme.
#pragma once

#include <string>

#include "platform/win32/com.h"

namespace platform::win32 {

struct EnvironmentChoices {
    std::wstring language;           // empty: the system's
    std::wstring browser_arguments;  // empty: none
    std::wstring scheme;             // registered secure, with a host part
    // The one origin let make requests that carry an Origin header (the page's own fetches
    // and fonts) to the scheme: "ruvo://app".
    std::wstring page_origin;
};

ComPtr<ICoreWebView2EnvironmentOptions> make_options(const EnvironmentChoices& choices);

}  // namespace platform::win32
