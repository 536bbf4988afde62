/*
 * Hashes text in one call, viewing its characters as bytes without copying.
 */
#include "shell/src/sha256.h"

namespace ruvo {

std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return hash.hex_digest();
}

}  // namespace ruvo
