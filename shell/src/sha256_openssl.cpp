/*
 * Computes SHA-256 by feeding one OpenSSL digest context, set up in the constructor, piece by
 * piece until the digest is read.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "shell/src/sha256.h"
#include "shell/src/text.h"

namespace ruvo {

struct Sha256::State {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->ctx.get(), digest, &length);
    // OpenSSL reports the length written, 32 bytes for SHA-256, so only that part of the larger
    // buffer becomes text.
    return to_hex({digest, length});
}

}  // namespace ruvo
