// The real Ruvo-Engine.exe and uninstall.exe on Windows (run under Wine): a release packed
// by ruvo-pack.exe is installed and updated through the setup's hand-over, then removed by
// the uninstaller as the remove step starts it, and nothing is left behind.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "facts.h"
#include "platform_paths.h"
#include "registry.h"
#include "text.h"
#include "wide_text.h"
#include "windows_support.h"

namespace ruvo::setup {
namespace {

using namespace std::chrono_literals;
using ruvo::test::TempDir;
namespace fs = std::filesystem;
using ruvo::test::eventually;
using ruvo::test::ScopedVar;

std::string program(std::string_view name) {
    return test::program_folder() + "\\" + std::string(name);
}

std::string read_binary(const std::string& path) {
    std::ifstream in(as_path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_binary(const std::string& path, std::string_view bytes) {
    fs::create_directories(as_path(path).parent_path());
    std::ofstream out(as_path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}


// Where a shell link leads, read back through the shell's own interfaces.
std::string link_target(const std::string& path) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string target;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t text[MAX_PATH * 2] = {};
            if (SUCCEEDED(file->Load(widen(path).c_str(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH)))
                target = narrow(text);
            file->Release();
        }
        link->Release();
    }
    ::CoUninitialize();
    return target;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(as_path(folder), ec))
        names.push_back(path_text(fs::relative(entry.path(), as_path(folder))));
    std::sort(names.begin(), names.end());
    return names;
}

// A release as the build makes one: the editor's files packed into the real engine with
// ruvo-pack.exe, and the engine into the real setup program.
std::string make_release(const TempDir& dir, const std::string& version,
                         const std::vector<std::pair<std::string, std::string>>& page) {
    const std::string tree = dir / ("tree-" + version);
    fs::create_directories(as_path(tree));
    fs::copy_file(as_path(program("ruvo-fake-editor.exe")), as_path(tree + "\\quib-ruvo.exe"));
    fs::copy_file(as_path(program("uninstall.exe")), as_path(tree + "\\uninstall.exe"));
    for (const auto& [name, text] : page) write_binary(tree + "\\" + name, text);
    const std::string engine = dir / ("Ruvo-Engine-" + version + ".exe");
    const std::string setup = dir / ("Quib Ruvo Setup " + version + ".exe");
    const auto packed = test::run_program(program("ruvo-pack.exe"),
                                          {"engine", engine, program("Ruvo-Engine.exe"), tree, "--version", version,
                                           "--exe", "quib-ruvo.exe", "--uninstaller", "uninstall.exe",
                                           "--icon", "quib-ruvo.exe"},
                                          60000);
    EXPECT_TRUE(packed && packed->exit_code == 0) << (packed ? packed->output : "ruvo-pack did not end");
    const auto joined = test::run_program(program("ruvo-pack.exe"), {"setup", setup, program("ruvo-setup.exe"), engine},
                                          60000);
    EXPECT_TRUE(joined && joined->exit_code == 0) << (joined ? joined->output : "ruvo-pack did not end");
    return setup;
}

TEST(WindowsEngine, InstallUpdateAndRemovalLeaveNothingBehind) {
    // Only in a computer (or Wine prefix) without Ruvo: the test removes its entry.
    if (read_installed("Quib Ruvo")) GTEST_SKIP() << "Quib Ruvo is installed here";
    TempDir dir;
    fs::create_directories(as_path(dir / "temp"));
    ScopedVar logs("RUVO_SETUP_LOG_DIR", dir / "logs");
    ScopedVar tmp("TMP", dir / "temp");
    ScopedVar temp("TEMP", dir / "temp");
    ScopedVar roaming("APPDATA", dir / "Roaming");
    ScopedVar local("LOCALAPPDATA", dir / "Local");
    const std::string parent = dir / "Programs";
    const std::string folder = parent + "\\Quib Ruvo Zoë";
    const std::string shortcut = dir / "Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Quib Ruvo.lnk";
    const std::string key = std::string(uninstall_root) + "Quib Ruvo";

    // Another program has claimed ".nalu" for itself: the editor joins it without taking it.
    const std::string classes = "HKEY_CURRENT_USER\\Software\\Classes\\";
    reg_write(classes + ".nalu", "", reg_sz("QuibNalu.Sheet"));
    reg_write(classes + ".nalu\\OpenWithProgids", "QuibNalu.Sheet", reg_sz(""));
    const auto text_at = [&](const std::string& key, const std::string& name) -> std::optional<std::string> {
        const auto value = reg_read(classes + key, name);
        if (!value) return std::nullopt;
        return value_text(*value);
    };

    const std::string first = make_release(dir, "0.1.2", {{"page\\index.html", "<p>one</p>"},
                                                          {"page\\old.js", "gone in the update"}});
    const std::string second = make_release(dir, "0.2.0", {{"page\\index.html", "<p>two</p>"},
                                                           {"page\\fonts\\sans.woff2", "font bytes"}});

    // Install: the setup's hand-over starts the engine with its own arguments.
    const auto installed = test::run_program(first, {"/S", "/D=" + folder}, 60000);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->exit_code, 0u) << installed->output;
    auto entry = read_installed("Quib Ruvo");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version, "0.1.2");
    EXPECT_EQ(entry->dir, folder);
    EXPECT_EQ(value_text(*reg_read(key, "UninstallString")), "\"" + folder + "\\uninstall.exe\"");
    EXPECT_EQ(read_binary(folder + "\\quib-ruvo.exe"), read_binary(program("ruvo-fake-editor.exe")));
    EXPECT_EQ(read_binary(folder + "\\page\\index.html"), "<p>one</p>");
    EXPECT_EQ(ascii_lower(link_target(shortcut)), ascii_lower(folder + "\\quib-ruvo.exe"));
    // The sheet types, for Explorer: the editor's ProgIDs, each extension naming it.
    const auto types_are_registered = [&] {
        const std::string program = "\"" + folder + "\\quib-ruvo.exe\"";
        for (const std::string id : {"QuibRuvo.qib", "QuibRuvo.nalu"}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(text_at(id + "\\shell\\open\\command", ""), program + " \"%1\"");
            EXPECT_EQ(text_at(id + "\\DefaultIcon", ""), program + ",0");
        }
        EXPECT_EQ(text_at("QuibRuvo.qib", ""), "Quib sheet");
        EXPECT_EQ(text_at("QuibRuvo.nalu", ""), "Quib Nalu sheet");
        EXPECT_EQ(text_at(".qib", ""), "QuibRuvo.qib");
        EXPECT_EQ(text_at(".qib\\OpenWithProgids", "QuibRuvo.qib"), "");
        EXPECT_EQ(text_at(".nalu", ""), "QuibNalu.Sheet");
        EXPECT_EQ(text_at(".nalu\\OpenWithProgids", "QuibRuvo.nalu"), "");
        EXPECT_EQ(text_at(".nalu\\OpenWithProgids", "QuibNalu.Sheet"), "");
    };
    types_are_registered();

    // Update over it, with a sheet saved in the folder meanwhile.
    write_binary(folder + "\\Notes.qib", "a sheet");
    const auto updated = test::run_program(second, {"/S", "/UPDATE", "/D=" + folder}, 60000);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->exit_code, 0u) << updated->output;
    entry = read_installed("Quib Ruvo");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version, "0.2.0");
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{".ruvo-install.json", "Notes.qib", "page", "page\\fonts",
                                        "page\\fonts\\sans.woff2", "page\\index.html", "quib-ruvo.exe",
                                        "uninstall.exe"}));
    EXPECT_EQ(read_binary(folder + "\\page\\index.html"), "<p>two</p>");
    EXPECT_EQ(read_binary(folder + "\\Notes.qib"), "a sheet");
    // No staged or set-aside folder stays beside the install.
    EXPECT_EQ(names_in(parent).front(), "Quib Ruvo Zoë");
    EXPECT_TRUE(test::exists(shortcut));
    types_are_registered();

    // Removal as the remove step starts it: "/S", then the entry and the uninstaller's file
    // are looked for, since it hands its work to a copy of itself.
    fs::remove(as_path(folder + "\\Notes.qib"));
    const auto removed = test::run_program(folder + "\\uninstall.exe", {"/S"}, 60000);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->exit_code, 0u) << removed->output;
    EXPECT_TRUE(eventually(
        [&] { return !read_installed("Quib Ruvo") && !test::exists(folder + "\\uninstall.exe"); }, 120s));
    EXPECT_TRUE(eventually([&] { return !test::exists(folder); }, 20s)) << ::testing::PrintToString(names_in(folder));
    EXPECT_FALSE(test::exists(shortcut));
    EXPECT_EQ(reg_read(key, "DisplayName"), std::nullopt);
    EXPECT_TRUE(names_in(parent).empty());
    // The editor's sheet types are gone; the other program's claim stays.
    for (const std::string gone : {"QuibRuvo.qib", "QuibRuvo.qib\\shell\\open\\command", "QuibRuvo.nalu", ".qib"})
        EXPECT_EQ(text_at(gone, ""), std::nullopt) << gone;
    EXPECT_EQ(text_at(".nalu\\OpenWithProgids", "QuibRuvo.nalu"), std::nullopt);
    EXPECT_EQ(text_at(".nalu", ""), "QuibNalu.Sheet");
    EXPECT_EQ(text_at(".nalu\\OpenWithProgids", "QuibNalu.Sheet"), "");
    reg_delete_key(classes + ".nalu");
    // The uninstaller's copy goes when it ends. (The engines unpacked by the hand-over
    // stay in their version folders for the next run, as the setup keeps them.)
    const auto copies = [&] {
        std::vector<std::string> found;
        for (const auto& name : names_in(dir / "temp"))
            if (name.starts_with("quib-ruvo-uninstall-")) found.push_back(name);
        return found;
    };
    EXPECT_TRUE(eventually([&] { return copies().empty(); }, 20s)) << ::testing::PrintToString(copies());
    EXPECT_EQ(names_in(dir / "temp").size(), 5u) << ::testing::PrintToString(names_in(dir / "temp"));
}

TEST(WindowsEngine, UninstallWithoutSilentSwitchChangesNothing) {
    TempDir dir;
    fs::copy_file(as_path(program("uninstall.exe")), as_path(dir / "uninstall.exe"));
    write_binary(dir / ".ruvo-install.json", R"({"key":"Quib Ruvo","exe":"quib-ruvo.exe","files":["uninstall.exe"]})");
    const auto ran = test::run_program(dir / "uninstall.exe", {}, 20000);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->exit_code, 2u);
    EXPECT_TRUE(test::exists(dir / "uninstall.exe"));
}

}  // namespace
}  // namespace ruvo::setup
