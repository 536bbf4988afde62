/*
 * Builds a manifest whose size and hash come from the engine's own bytes, and joins prefix, engine
 * and manifest text into one string closed by a trailer.
 */
#include "setup/tests/setup_files.h"

#include "setup/shell/src/platform_paths.h"
#include "shell/src/sha256.h"

namespace ruvo::setup::test {

SetupManifest manifest_for(std::string_view engine, std::string version) {
    SetupManifest m;
    m.version = std::move(version);
    m.engine = "test engine";
    m.size = engine.size();
    m.sha256 = sha256_hex(engine);
    m.unpacked_bytes = 1;
    m.unpacked_files = 1;
    m.key = "Quib Ruvo";
    m.exe = std::string(default_exe);
    m.shortcut = "Quib Ruvo";
    m.uninstaller = std::string(default_uninstaller);
    return m;
}

std::string setup_bytes(std::string_view prefix, std::string_view engine,
                        std::string_view manifest_text) {
    // The trailer holds the manifest text's length as 32 bits: a 300-byte text gives 300.
    return std::string(prefix) + std::string(engine) + std::string(manifest_text) +
           make_trailer(static_cast<std::uint32_t>(manifest_text.size()), setup_magic);
}

}  // namespace ruvo::setup::test
