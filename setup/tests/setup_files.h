// Setup files for the installer's tests on every platform: manifests that agree with an
// engine, and the bytes of a setup program carrying one; with the folder and file
// helpers of the tests' support.
#pragma once

#include <string>
#include <string_view>

#include "setup/shell/src/payload.h"
#include "shell/tests/test_support.h"
#ifdef _WIN32
#include <filesystem>

#include "shell/src/wide_text.h"
#include "shell/tests/windows_support.h"
#endif

namespace ruvo::setup::test {

using ruvo::test::TempDir;
using ruvo::test::exists;
using ruvo::test::read_file_text;
using ruvo::test::write_file_text;

// A manifest that agrees with `engine` (size and fingerprint) and the test's names.
SetupManifest manifest_for(std::string_view engine, std::string version = "0.1.2");

// prefix + engine + manifest text + trailer(N = manifest text's length).
std::string setup_bytes(std::string_view prefix, std::string_view engine,
                        std::string_view manifest_text);

#ifdef _WIN32
// A test's folder, holding the setup's log folder and the user's temporary folder (where
// the engine is unpacked and an uninstaller hands its work to a copy).
struct SetupFolders {
    SetupFolders() { std::filesystem::create_directories(std::filesystem::path(ruvo::widen(dir / "temp"))); }
    TempDir dir;
    ruvo::test::ScopedEnv logs{"RUVO_SETUP_LOG_DIR", dir / "logs"};
    ruvo::test::ScopedEnv tmp{"TMP", dir / "temp"};
    ruvo::test::ScopedEnv temp{"TEMP", dir / "temp"};
    std::string log() const { return dir / "logs\\setup.log"; }
};
#endif

}  // namespace ruvo::setup::test
