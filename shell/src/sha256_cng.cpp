#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "shell/src/sha256.h"
#include "shell/src/text.h"

namespace ruvo {
namespace {

// CNG's functions, from the system folder's bcrypt.dll only. Imported by name, the DLL
// would be looked for first beside the program (for an installer, a downloads folder
// where anything may lie), since it is not one of the system's known DLLs.
struct Cng {
    decltype(&::BCryptOpenAlgorithmProvider) open_provider = nullptr;
    decltype(&::BCryptCreateHash) create_hash = nullptr;
    decltype(&::BCryptHashData) hash_data = nullptr;
    decltype(&::BCryptFinishHash) finish_hash = nullptr;
    decltype(&::BCryptDestroyHash) destroy_hash = nullptr;
    // The SHA-256 provider, opened once for the process; CNG allows threads to share it.
    BCRYPT_ALG_HANDLE provider = nullptr;
};

template <typename Function>
void find(HMODULE module, const char* name, Function& out) {
    out = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// None of it when the library or a function cannot be had.
const Cng& cng() {
    static const Cng loaded = [] {
        Cng c;
        const HMODULE module = ::LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return c;
        find(module, "BCryptOpenAlgorithmProvider", c.open_provider);
        find(module, "BCryptCreateHash", c.create_hash);
        find(module, "BCryptHashData", c.hash_data);
        find(module, "BCryptFinishHash", c.finish_hash);
        find(module, "BCryptDestroyHash", c.destroy_hash);
        if (!c.open_provider || !c.create_hash || !c.hash_data || !c.finish_hash || !c.destroy_hash ||
            !BCRYPT_SUCCESS(c.open_provider(&c.provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            c.provider = nullptr;
        return c;
    }();
    return loaded;
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) cng().destroy_hash(hash);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    const Cng& c = cng();
    if (!c.provider ||
        !BCRYPT_SUCCESS(c.create_hash(c.provider, &state_->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // CNG takes at most 4 GiB a call.
    constexpr std::size_t most = 1u << 30;
    for (std::size_t at = 0; at < bytes.size(); at += most) {
        const std::size_t n = std::min(most, bytes.size() - at);
        cng().hash_data(state_->hash, const_cast<PUCHAR>(bytes.data() + at),
                         static_cast<ULONG>(n), 0);
    }
}

std::string Sha256::hex_digest() {
    std::uint8_t digest[32];
    cng().finish_hash(state_->hash, digest, sizeof digest, 0);
    return to_hex(digest);
}

}  // namespace ruvo
