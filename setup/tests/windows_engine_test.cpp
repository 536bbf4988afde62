// The real Ruvo-Engine.exe and uninstall.exe on Windows (run under Wine): a release packed
// by ruvo-pack.exe is installed and updated through the setup's hand-over, then removed by
// the uninstaller as the remove step starts it, and nothing is left behind.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "setup/shell/src/facts.h"
#include "setup/shell/src/platform_paths.h"
#include "setup/shell/src/registry.h"
#include "setup/shell/src/setup_process.h"
#include "setup/tests/setup_files.h"
#include "shell/src/text.h"
#include "shell/src/unique_handle.h"
#include "shell/src/wide_text.h"
#include "shell/tests/windows_support.h"

namespace ruvo::setup {
namespace {

using namespace std::chrono_literals;
using ruvo::test::TempDir;
namespace fs = std::filesystem;
using ruvo::test::eventually;
using ruvo::test::ScopedEnv;

std::string program(std::string_view name) {
    return ruvo::test::program_folder() + "\\" + std::string(name);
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

// The setup's folders, and the user's data folders the engine writes the install and its
// shortcut into.
struct EngineFolders : ruvo::setup::test::SetupFolders {
    ScopedEnv roaming{"APPDATA", dir / "Roaming"};
    ScopedEnv local{"LOCALAPPDATA", dir / "Local"};
};

// The uninstaller's copies in the temporary folder `temp`: each goes when it ends.
std::vector<std::string> uninstaller_copies(const std::string& temp) {
    std::vector<std::string> found;
    for (const auto& name : names_in(temp))
        if (name.starts_with("quib-ruvo-uninstall-")) found.push_back(name);
    return found;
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
    const auto packed = ruvo::test::run_program(program("ruvo-pack.exe"),
                                          {"engine", engine, program("Ruvo-Engine.exe"), tree, "--version", version,
                                           "--exe", "quib-ruvo.exe", "--uninstaller", "uninstall.exe",
                                           "--icon", "quib-ruvo.exe"},
                                          60000);
    EXPECT_TRUE(packed && packed->exit_code == 0) << (packed ? packed->output : "ruvo-pack did not end");
    const auto joined = ruvo::test::run_program(program("ruvo-pack.exe"), {"setup", setup, program("ruvo-setup.exe"), engine},
                                          60000);
    EXPECT_TRUE(joined && joined->exit_code == 0) << (joined ? joined->output : "ruvo-pack did not end");
    return setup;
}

TEST(WindowsEngine, InstallUpdateAndRemovalLeaveNothingBehind) {
    // Only in a computer (or Wine prefix) without Ruvo: the test removes its entry.
    if (read_installed("Quib Ruvo")) GTEST_SKIP() << "Quib Ruvo is installed here";
    EngineFolders folders;
    const TempDir& dir = folders.dir;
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
    const auto installed = ruvo::test::run_program(first, {"/S", "/D=" + folder}, 60000);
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
    const auto updated = ruvo::test::run_program(second, {"/S", "/UPDATE", "/D=" + folder}, 60000);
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
    EXPECT_TRUE(ruvo::test::exists(shortcut));
    types_are_registered();

    // Removal as the remove step starts it: "/S", then the entry and the uninstaller's file
    // are looked for, since it hands its work to a copy of itself.
    fs::remove(as_path(folder + "\\Notes.qib"));
    const auto removed = ruvo::test::run_program(folder + "\\uninstall.exe", {"/S"}, 60000);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->exit_code, 0u) << removed->output;
    EXPECT_TRUE(eventually(
        [&] { return !read_installed("Quib Ruvo") && !ruvo::test::exists(folder + "\\uninstall.exe"); }, 120s));
    EXPECT_TRUE(eventually([&] { return !ruvo::test::exists(folder); }, 20s)) << ::testing::PrintToString(names_in(folder));
    EXPECT_FALSE(ruvo::test::exists(shortcut));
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
    const auto copies = [&] { return uninstaller_copies(dir / "temp"); };
    EXPECT_TRUE(eventually([&] { return copies().empty(); }, 20s)) << ::testing::PrintToString(copies());
    EXPECT_EQ(names_in(dir / "temp").size(), 5u) << ::testing::PrintToString(names_in(dir / "temp"));
}

// A program started by its command line as written, as the apps list starts the entry's
// uninstall string; its process, to be waited for.
struct Started {
    UniqueHandle process;
    DWORD id = 0;
};
Started start_command(const std::string& command) {
    std::wstring line = widen(command);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        << command;
    if (info.hThread) ::CloseHandle(info.hThread);
    return {UniqueHandle(info.hProcess), info.dwProcessId};
}

DWORD exit_code_of(const Started& started) {
    DWORD code = 259;
    EXPECT_EQ(::WaitForSingleObject(started.process.get(), 60000), WAIT_OBJECT_0);
    ::GetExitCodeProcess(started.process.get(), &code);
    return code;
}

// The box with the uninstaller's caption that the process `pid` shows, or, with no pid,
// that a copy of the uninstaller in the temporary folder shows.
std::optional<ruvo::test::FoundBox> uninstaller_box(std::optional<DWORD> pid) {
    if (pid) return ruvo::test::message_box_of(*pid, L"Quib Ruvo Setup");
    UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry))
        if (std::wstring_view(entry.szExeFile).starts_with(L"quib-ruvo-uninstall-"))
            if (auto box = ruvo::test::message_box_of(entry.th32ProcessID, L"Quib Ruvo Setup")) return box;
    return std::nullopt;
}

void answer(std::optional<DWORD> pid, const std::string& words, WPARAM button) {
    std::optional<ruvo::test::FoundBox> box;
    ASSERT_TRUE(eventually([&] { return (box = uninstaller_box(pid)).has_value(); }, 60s)) << "no box for: " << words;
    EXPECT_EQ(box->text, words);
    ::PostMessageW(box->window, WM_COMMAND, button, 0);
    ASSERT_TRUE(eventually([&] { return !::IsWindow(box->window); }));
}

TEST(WindowsEngine, TheAppsListsUninstallAsksThePersonThenRemoves) {
    // Only in a computer (or Wine prefix) without Ruvo: the test removes its entry.
    if (read_installed("Quib Ruvo")) GTEST_SKIP() << "Quib Ruvo is installed here";
    EngineFolders folders;
    const TempDir& dir = folders.dir;
    const std::string folder = dir / "Programs\\Quib Ruvo";
    const std::string key = std::string(uninstall_root) + "Quib Ruvo";
    const std::string setup = make_release(dir, "0.1.2", {{"page\\index.html", "<p>one</p>"}});
    const auto installed = ruvo::test::run_program(setup, {"/S", "/D=" + folder}, 60000);
    ASSERT_TRUE(installed);
    ASSERT_EQ(installed->exit_code, 0u) << installed->output;
    write_binary(folder + "\\Notes.qib", "a sheet");

    // Settings' Uninstall runs the entry's uninstall string as it stands: no "/S".
    const auto value = reg_read(key, "UninstallString");
    ASSERT_TRUE(value);
    const auto command = value_text(*value);
    ASSERT_TRUE(command);
    const std::string question = "Remove Ruvo 0.1.2 from this computer? Your sheets are kept.";
    const Started declined = start_command(*command);
    answer(declined.id, question, IDNO);
    EXPECT_EQ(exit_code_of(declined), 2u);
    EXPECT_TRUE(read_installed("Quib Ruvo"));
    EXPECT_TRUE(ruvo::test::exists(folder + "\\quib-ruvo.exe"));

    // While Ruvo runs, or a file of it is held open, nothing is taken: the person is told
    // why, and the entry and the uninstaller stay for the next try.
    const auto refused = [&](const std::string& why) {
        const Started removal = start_command(*command);
        answer(removal.id, question, IDYES);
        EXPECT_EQ(exit_code_of(removal), 0u);
        std::optional<ruvo::test::FoundBox> box;
        ASSERT_TRUE(eventually([&] { return (box = uninstaller_box(std::nullopt)).has_value(); }, 60s));
        EXPECT_TRUE(box->text.starts_with("Ruvo was not removed: ")) << box->text;
        EXPECT_NE(box->text.find(why), std::string::npos) << box->text;
        ::PostMessageW(box->window, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(eventually([&] { return !::IsWindow(box->window); }));
        EXPECT_TRUE(read_installed("Quib Ruvo"));
        EXPECT_TRUE(ruvo::test::exists(folder + "\\uninstall.exe"));
    };
    {
        auto editor = Process::start(folder + "\\quib-ruvo.exe", {"60"});
        ASSERT_EQ(editor.index(), 0u);
        ASSERT_TRUE(eventually([&] { return running_from("quib-ruvo.exe", folder); }));
        refused("Ruvo is open; save your sheets and close Ruvo, then retry.");
        std::get<0>(editor).kill();
        ASSERT_TRUE(eventually([&] { return !running_from("quib-ruvo.exe", folder); }));
    }
    {
        UniqueHandle held(::CreateFileW(widen(folder + "\\page\\index.html").c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        refused("index.html could not be removed: ");
    }

    const Started removal = start_command(*command);
    answer(removal.id, question, IDYES);
    // The first hands its work to its copy in the temporary folder and ends; the copy says
    // how it ended.
    EXPECT_EQ(exit_code_of(removal), 0u);
    answer(std::nullopt, "Ruvo has been removed. Your sheets are kept.", IDOK);
    EXPECT_FALSE(read_installed("Quib Ruvo"));
    EXPECT_FALSE(ruvo::test::exists(folder + "\\quib-ruvo.exe"));
    EXPECT_FALSE(ruvo::test::exists(folder + "\\uninstall.exe"));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"Notes.qib"});

    // An uninstaller with no install beside it: asked, it says why nothing was removed.
    const std::string lone = dir / "Lone";
    fs::create_directories(as_path(lone));
    fs::copy_file(as_path(program("uninstall.exe")), as_path(lone + "\\uninstall.exe"));
    const Started failing = start_command("\"" + lone + "\\uninstall.exe\"");
    answer(failing.id, "Remove Ruvo from this computer? Your sheets are kept.", IDYES);
    EXPECT_EQ(exit_code_of(failing), 0u);
    answer(std::nullopt, "Ruvo was not removed: there is no install of Ruvo in " + lone + ".", IDOK);
}

TEST(WindowsEngine, ARemovalKilledOnceTheUninstallerIsGoneIsFinishedByTheSetup) {
    // Only in a computer (or Wine prefix) without Ruvo: the test removes its entry.
    if (read_installed("Quib Ruvo")) GTEST_SKIP() << "Quib Ruvo is installed here";
    EngineFolders folders;
    const TempDir& dir = folders.dir;
    const std::string folder = dir / "Programs\\Quib Ruvo";
    // A file packed after the uninstaller's, as the files are packed in the order of their names.
    const std::string setup =
        make_release(dir, "0.1.2", {{"page\\index.html", "<p>one</p>"}, {"vendor\\licence.txt", "licence"}});
    const auto installed = ruvo::test::run_program(setup, {"/S", "/D=" + folder}, 60000);
    ASSERT_TRUE(installed);
    ASSERT_EQ(installed->exit_code, 0u) << installed->output;
    {
        // The copy the uninstaller hands its work to is killed just after it took the
        // uninstaller's file.
        ScopedEnv stop("RUVO_TEST_STOP_AT", "uninstaller-removed");
        const auto removed = ruvo::test::run_program(folder + "\\uninstall.exe", {"/S"}, 60000);
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->exit_code, 0u) << removed->output;
    }
    ASSERT_TRUE(eventually([&] { return !ruvo::test::exists(folder + "\\uninstall.exe"); }));
    // Killed, the copy is gone, and its file with it.
    EXPECT_TRUE(eventually([&] { return uninstaller_copies(dir / "temp").empty(); }))
        << ::testing::PrintToString(names_in(dir / "temp"));
    ASSERT_TRUE(read_installed("Quib Ruvo"));

    // The next removal, as a person starts it with the setup.
    auto removal = Process::start(setup, {"--uninstall"});
    ASSERT_EQ(removal.index(), 0u);
    const DWORD pid = std::get<0>(removal).pid();
    answer(pid, "Remove Ruvo 0.1.2 from this computer? Your sheets are kept.", IDYES);
    answer(pid, "Ruvo has been removed. Your sheets are kept.", IDOK);
    EXPECT_FALSE(read_installed("Quib Ruvo"));
    EXPECT_FALSE(ruvo::test::exists(folder)) << ::testing::PrintToString(names_in(folder));
    EXPECT_NE(read_binary(dir / "logs\\setup.log").find("remove: Ruvo's files in " + folder + " were gone already"),
              std::string::npos);
}

}  // namespace
}  // namespace ruvo::setup
