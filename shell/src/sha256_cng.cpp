#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "sha256.h"
#include "text.h"

namespace ruvo {
namespace {

// The algorithm provider, opened once for the process; CNG allows it to be shared by
// threads.
BCRYPT_ALG_HANDLE sha256_provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM,
                                                          nullptr, 0)))
            return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
        return handle;
    }();
    return provider;
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) ::BCryptDestroyHash(hash);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    const BCRYPT_ALG_HANDLE provider = sha256_provider();
    if (!provider ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // CNG takes at most 4 GiB a call.
    constexpr std::size_t most = 1u << 30;
    for (std::size_t at = 0; at < bytes.size(); at += most) {
        const std::size_t n = std::min(most, bytes.size() - at);
        ::BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data() + at),
                         static_cast<ULONG>(n), 0);
    }
}

std::string Sha256::hex_digest() {
    std::uint8_t digest[32];
    ::BCryptFinishHash(state_->hash, digest, sizeof digest, 0);
    return to_hex(digest);
}

}  // namespace ruvo
