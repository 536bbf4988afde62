/*
 * Gives each test its own folders and environment, then builds and runs programs inside them. A
 * Sandbox comes first, since the builders place their files under its path. Packing goes through
 * run_program, which waits for the child, so each packed file is finished before the next step
 * reads it.
 */
#include "setup/tests/setup_test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "setup/shell/src/registry.h"
#include "setup/shell/src/setup_process.h"
#include "shell/src/sha256.h"

namespace ruvo::setup::test {

Sandbox::Sandbox() {
    const std::pair<const char*, const char*> folders[] = {
        {"RUVO_REGISTRY_DIR", "registry"}, {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},         {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"},       {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"},                 {"RUVO_SETUP_LOG_DIR", "logs"},
        {"HOME", "home"},
    };
    // Each folder exists before its variable points there. The ScopedEnv objects stay in env_,
    // which is declared after dir_ and so is destroyed before the folder.
    for (const auto& [name, folder] : folders) {
        std::filesystem::create_directories(path(folder));
        env_.push_back(std::make_unique<ScopedEnv>(name, path(folder)));
    }
    ::chmod(runtime().c_str(), 0700);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "APPDATA", "LOCALAPPDATA"}) {
        // The unsetenv after this leaves the variable missing, not merely empty, for the programs
        // a test starts.
        env_.push_back(std::make_unique<ScopedEnv>(name, ""));
        ::unsetenv(name);
    }
}

void plant_entry(std::string_view key, std::string_view version, std::string_view location,
                 std::string_view uninstall_string) {
    const std::string path = std::string(uninstall_root) + std::string(key);
    reg_write(path, "DisplayVersion", reg_sz(version));
    // An empty argument leaves its value out of the entry instead of writing an empty string.
    if (!location.empty()) reg_write(path, "InstallLocation", reg_sz(location));
    if (!uninstall_string.empty()) reg_write(path, "UninstallString", reg_sz(uninstall_string));
}

void make_executable(const std::string& path, std::string_view text) {
    write_file_text(path, text);
    ::chmod(path.c_str(), 0755);
}

int run_program(const std::string& path, const std::vector<std::string>& args) {
    auto started = Process::start(path, args);
    // Index 1 holds the start error; throwing keeps a failed start from passing for an exit code.
    if (started.index() == 1) throw std::runtime_error(path + ": " + std::get<1>(started).what());
    return std::get<0>(started).wait().code;
}

// The version is part of every path, so 0.1.2 and 0.2.0 can share one sandbox. Making the same
// version twice there throws, because copy_file does not overwrite.
Release make_release(const Sandbox& box, const std::string& version,
                     const std::vector<std::pair<std::string, std::string>>& more_files) {
    Release r;
    r.tree = box.path("tree-" + version);
    std::filesystem::create_directories(r.tree + "/page");
    std::filesystem::copy_file(RUVO_FAKE_EDITOR, r.tree + "/quib-ruvo");
    std::filesystem::copy_file(RUVO_UNINSTALL, r.tree + "/uninstall");
    write_file_text(r.tree + "/icon.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>\n");
    write_file_text(r.tree + "/page/index.html", "<!doctype html><title>Ruvo " + version + "</title>\n");
    // A file only this version carries: an update must take the older one's away.
    write_file_text(r.tree + "/page/v-" + version + ".js", "// " + version + "\n");
    for (const auto& [name, text] : more_files) {
        // A name may hold folders: "page/fonts/a.txt" needs "page/fonts" made first.
        std::filesystem::create_directories(std::filesystem::path(r.tree + "/" + name).parent_path());
        write_file_text(r.tree + "/" + name, text);
    }
    r.engine = box.path("Ruvo-Engine-" + version);
    r.setup = box.path("ruvo-setup-" + version);
    // The engine is packed first because the setup step takes it as input; if it fails, || skips
    // the second step.
    if (run_program(RUVO_PACK, {"engine", r.engine, RUVO_ENGINE, r.tree, "--version", version,
                                "--icon", "icon.svg"}) != 0 ||
        run_program(RUVO_PACK, {"setup", r.setup, RUVO_SETUP, r.engine}) != 0)
        throw std::runtime_error("ruvo-pack failed");
    auto payload = read_payload(r.setup);
    if (!payload) throw std::runtime_error("the packed setup has no payload");
    r.payload = *payload;
    return r;
}

std::string make_setup(const Sandbox& box, const std::string& name, const std::string& engine_text,
                       SetupManifest manifest) {
    // The manifest is a by-value copy, so the caller's stays unchanged while size and hash are
    // overwritten here.
    manifest.size = engine_text.size();
    manifest.sha256 = sha256_hex(engine_text);
    const std::string path = box.path(name);
    write_file_text(path, setup_bytes(read_file_text(RUVO_SETUP), engine_text, manifest_json(manifest)));
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace ruvo::setup::test
