// Helpers for the installer's tests: a sandbox of temporary folders that every test
// points the registry, the XDG folders, the temporary folder and the log folder at, and
// builders for setup files.
#pragma once

#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "setup/shell/src/payload.h"
#include "setup/tests/setup_files.h"
#include "shell/tests/posix_support.h"

namespace ruvo::setup::test {

// Beside the folder and file helpers setup_files.h names.
using ruvo::test::ScopedEnv;
using ruvo::test::eventually;

// Every folder the installer, the engine and the uninstaller look at, fresh and empty,
// with no display (so no message box waits for anyone).
class Sandbox {
  public:
    Sandbox();
    std::string path(std::string_view name) const { return dir_ / std::string(name); }
    std::string registry() const { return path("registry"); }
    std::string data() const { return path("data"); }
    std::string runtime() const { return path("runtime"); }
    std::string logs() const { return path("logs"); }

  private:
    TempDir dir_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Plants an apps-list entry.
void plant_entry(std::string_view key, std::string_view version, std::string_view location,
                 std::string_view uninstall_string = {});

void make_executable(const std::string& path, std::string_view text);

// Runs a program to its end; its exit code.
int run_program(const std::string& path, const std::vector<std::string>& args);

// A release made as the build makes one: the editor's files (the fake editor as
// "quib-ruvo", the real uninstaller, an icon, a page file) packed into the real engine,
// and the engine into a setup program.
struct Release {
    std::string tree;    // the carried files
    std::string engine;  // the packed engine
    std::string setup;   // the setup program carrying it
    Payload payload;     // as the setup reads it
};
Release make_release(const Sandbox& box, const std::string& version,
                     const std::vector<std::pair<std::string, std::string>>& more_files = {});

// The real setup program carrying `engine` (any program) under `manifest`; the
// manifest's size and fingerprint are set from the engine's bytes.
std::string make_setup(const Sandbox& box, const std::string& name, const std::string& engine_text,
                       SetupManifest manifest);

}  // namespace ruvo::setup::test
