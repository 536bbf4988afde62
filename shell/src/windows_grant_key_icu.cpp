#include "shell/src/windows_grant_key.h"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "shell/src/text.h"

namespace ruvo {

std::string windows_grant_key(std::string_view path) {
    const std::string text = to_valid_utf8(path);
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no Turkish or Lithuanian rules, the same key on every machine.
    const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                                   ucasemap_close);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    const auto length = static_cast<std::int32_t>(text.size());
    // Lowering can lengthen the text (U+0130 becomes "i" and a combining dot): ask first.
    const std::int32_t needed =
        ucasemap_utf8ToLower(map.get(), nullptr, 0, text.data(), length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        throw std::runtime_error(u_errorName(status));
    std::string key(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    ucasemap_utf8ToLower(map.get(), key.data(), needed, text.data(), length, &status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    return key;
}

}  // namespace ruvo
