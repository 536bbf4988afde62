// The installer's Windows facilities through the real system calls (run under Wine by
// scripts/test-windows): the registry read through the text rules, the setup's mutex
// between real processes and its message box, the process snapshot, the engine proved
// and held, and the windowless hand-over of a real setup file.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "setup/shell/src/facts.h"
#include "setup/shell/src/payload.h"
#include "setup/shell/src/platform_paths.h"
#include "setup/shell/src/registry.h"
#include "setup/shell/src/setup_commands.h"
#include "setup/shell/src/setup_log.h"
#include "setup/shell/src/setup_mutex.h"
#include "setup/shell/src/setup_process.h"
#include "setup/shell/src/steps.h"
#include "setup/tests/setup_files.h"
#include "shell/src/sha256.h"
#include "shell/src/wide_text.h"
#include "shell/tests/windows_support.h"

namespace ruvo::setup {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using test::TempDir;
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
    std::ofstream out(as_path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

using test::SetupFolders;

// A string value's bytes as Windows stores them, with the terminator.
RegValue typed(const char* type, std::string_view text) {
    return RegValue{type, utf8_to_utf16le(text) + "\0\0"s};
}

// The real registry's own reading of a value, past our code.
std::optional<std::wstring> system_read(HKEY root, const std::wstring& sub, const wchar_t* name) {
    wchar_t text[512];
    DWORD size = sizeof text;
    if (::RegGetValueW(root, sub.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(text);
}

TEST(WindowsRegistry, AppsListEntryRoundTripsThroughTheTextRules) {
    // A key name of this run's own, so that nothing else on the computer is touched.
    const std::string name = "Quib Ruvo Test " + std::to_string(::GetCurrentProcessId());
    const std::string key = std::string(uninstall_root) + name;
    const std::wstring sub = widen(key.substr(key.find('\\') + 1));
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, RegValue>> values;
        std::optional<Installed> found;
    };
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"a version only", {{"DisplayVersion", reg_sz("0.1.2")}}, std::nullopt},
        {"blank version by Unicode's white space",
         {{"DisplayVersion", reg_sz(" \u3000\t")}, {"InstallLocation", reg_sz("C:\\R")}},
         std::nullopt},
        {"a version that is not a string",
         {{"DisplayVersion", RegValue{"REG_DWORD", "\x01\x00\x00\x00"s}}, {"InstallLocation", reg_sz("C:\\R")}},
         std::nullopt},
        {"leading space kept, letters past ASCII",
         {{"DisplayVersion", reg_sz(" 0.1.2")}, {"InstallLocation", reg_sz("C:\\Users\\Zoë\\Quib Ruvo ✓")}},
         Installed{" 0.1.2", "C:\\Users\\Zoë\\Quib Ruvo ✓"}},
        {"location wins, unquoted",
         {{"DisplayVersion", reg_sz("1")}, {"InstallLocation", reg_sz("\"C:\\A\"")},
          {"UninstallString", reg_sz("C:\\B\\uninstall.exe")}},
         Installed{"1", "C:\\A"}},
        {"expandable location taken as stored",
         {{"DisplayVersion", typed("REG_EXPAND_SZ", "2")},
          {"InstallLocation", typed("REG_EXPAND_SZ", "%LOCALAPPDATA%\\Quib Ruvo")}},
         Installed{"2", "%LOCALAPPDATA%\\Quib Ruvo"}},
        {"blank location falls back to the quoted uninstaller",
         {{"DisplayVersion", reg_sz("1")}, {"InstallLocation", reg_sz(" ")},
          {"UninstallString", reg_sz("\"C:\\Program Files\\Ruvo\\uninstall.exe\" /S")}},
         Installed{"1", "C:\\Program Files\\Ruvo"}},
        {"bare uninstaller path", {{"DisplayVersion", reg_sz("1")}, {"UninstallString", reg_sz("C:\\C\\uninstall.exe")}},
         Installed{"1", "C:\\C"}},
        {"uninstaller without a folder", {{"DisplayVersion", reg_sz("1")}, {"UninstallString", reg_sz("uninstall.exe")}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        reg_delete_key(key);
        for (const auto& [value_name, value] : c.values) reg_write(key, value_name, value);
        const auto found = read_installed(name);
        ASSERT_EQ(found.has_value(), c.found.has_value()) << c.what;
        if (found) {
            EXPECT_EQ(found->version, c.found->version) << c.what;
            EXPECT_EQ(found->dir, c.found->dir) << c.what;
        }
    }
    // What was written is in the system's registry, as the system itself reads it.
    EXPECT_EQ(system_read(HKEY_CURRENT_USER, sub, L"UninstallString"), L"uninstall.exe");

    // Stored bytes come back exactly, whatever they hold.
    const RegValue stored[] = {
        {"REG_MULTI_SZ", utf8_to_utf16le("one") + "\0\0"s + utf8_to_utf16le("two") + "\0\0\0\0"s},
        // An unpaired surrogate. (With its terminator: a string value written without one
        // gains one where the next bytes in memory are a NUL, on Windows as on Wine.)
        {"REG_SZ", "a\0\x00\xD8z\0\0\0"s},
        {"REG_BINARY", "\x00\x01\x02"s},
        {"REG_SZ", ""s},
    };
    for (const auto& value : stored) {
        reg_write(key, "raw", value);
        const auto back = reg_read(key, "raw");
        ASSERT_TRUE(back) << value.type;
        EXPECT_EQ(back->type, value.type);
        EXPECT_EQ(back->bytes, value.bytes) << value.type;
    }
    reg_write(key, "raw", stored[0]);
    EXPECT_EQ(value_text(*reg_read(key, "raw")), "one\ntwo");
    reg_write(key, "raw", stored[1]);
    EXPECT_EQ(present_text(reg_read(key, "raw")), "a\uFFFDz");
    EXPECT_EQ(reg_read(key, "no such value"), std::nullopt);

    // A value too long for a first guess at its size.
    const std::string long_text(3000, 'x');
    reg_write(key, "long", reg_sz(long_text));
    EXPECT_EQ(present_text(reg_read(key, "long")), long_text);

    reg_write(key + "\\Sub", "v", reg_sz("below"));
    reg_delete_key(key);
    HKEY left = nullptr;
    EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &left), ERROR_SUCCESS);
    EXPECT_EQ(read_installed(name), std::nullopt);
    EXPECT_NO_THROW(reg_delete_key(key));
    EXPECT_THROW(reg_write("HKEY_NOWHERE\\Software\\x", "v", reg_sz("x")), std::runtime_error);
    EXPECT_EQ(reg_read("HKEY_CURRENT_USER", "v"), std::nullopt);
}

TEST(WindowsRegistry, WebView2FromTheCurrentUsersClientKey) {
    // This run's Wine prefix has no WebView2; on a computer that has it, the machine's
    // keys answer before the user's and this test has nothing to show.
    if (webview2_keys_present()) GTEST_SKIP() << "WebView2 is installed here";
    const std::string key =
        "HKEY_CURRENT_USER\\Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    reg_write(key, "pv", reg_sz("0.0.0.0"));
    EXPECT_FALSE(webview2_present());
    reg_write(key, "pv", reg_sz("120.0.2210.61"));
    EXPECT_TRUE(webview2_present());
    reg_delete_key(key);
    EXPECT_FALSE(webview2_present());
}

bool under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

TEST(WindowsRegistry, WebView2ByTheFirstUsablePvOfTheThreeClientKeys) {
    // The machine's keys are written only in the test's own Wine prefix.
    if (!under_wine() || webview2_keys_present()) GTEST_SKIP() << "not in a Wine prefix of its own";
    const std::string client = "\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const std::string keys[] = {
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients" + client,
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\EdgeUpdate\\Clients" + client,
        "HKEY_CURRENT_USER\\Software\\Microsoft\\EdgeUpdate\\Clients" + client,
    };
    for (const auto& key : keys) reg_write(key, "pv", reg_sz("0.0.0.0"));
    EXPECT_FALSE(webview2_present());
    reg_write(keys[1], "pv", reg_sz("  "));
    EXPECT_FALSE(webview2_present());
    reg_write(keys[1], "pv", reg_sz("120.0.2210.61"));
    EXPECT_TRUE(webview2_present());
    reg_write(keys[1], "pv", RegValue{"REG_DWORD", "\x01\x00\x00\x00"s});
    EXPECT_FALSE(webview2_present());
    reg_write(keys[0], "pv", reg_sz("1.0"));
    EXPECT_TRUE(webview2_present());
    for (const auto& key : keys) reg_delete_key(key);
    EXPECT_FALSE(webview2_present());
}

// The message box that process `pid` shows with the caption "Quib Ruvo Setup".
std::optional<ruvo::test::FoundBox> message_box_of(DWORD pid) {
    return ruvo::test::message_box_of(pid, L"Quib Ruvo Setup");
}

std::string result_of(const std::string& path) {
    std::string text;
    eventually([&] { return test::exists(path) && !(text = read_binary(path)).empty(); });
    return text;
}

TEST(WindowsSetupMutex, RefusesASecondSetupUntilTheFirstEnds) {
    EXPECT_EQ(setup_mutex_name(), "Local\\QuibRuvoSetup");
    TempDir dir;
    ScopedEnv logs("RUVO_SETUP_LOG_DIR", dir / "logs");
    const std::string probe = program("ruvo-setup-probe.exe");

    auto first = Process::start(probe, {"hold-mutex", dir / "first", dir / "release"});
    ASSERT_EQ(first.index(), 0u) << std::get<1>(first).what();
    EXPECT_EQ(result_of(dir / "first"), "taken");

    // Another process, and this one, are refused while the first holds it.
    const auto second = ruvo::test::run_program(probe, {"hold-mutex", dir / "second", dir / "release"});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exit_code, 0u);
    EXPECT_EQ(read_binary(dir / "second"), "refused");
    {
        SetupMutex here;
        EXPECT_FALSE(here.take());
    }

    // The real setup says so in its box and ends with 1 (it did nothing) once the box is
    // answered.
    auto setup = Process::start(program("ruvo-setup.exe"), {});
    ASSERT_EQ(setup.index(), 0u);
    Process& refused = std::get<0>(setup);
    std::optional<ruvo::test::FoundBox> box;
    ASSERT_TRUE(eventually([&] { return (box = message_box_of(refused.pid())).has_value(); }));
    EXPECT_EQ(box->text, "Quib Ruvo Setup is already open.");
    ::PostMessageW(box->window, WM_COMMAND, IDOK, 0);
    Process::Status ended;
    ASSERT_TRUE(eventually([&] { return (ended = refused.poll()).ended; }));
    EXPECT_EQ(ended.code, 1);
    EXPECT_NE(read_binary(dir / "logs\\setup.log").find("starting: nothing, engine None, here None"),
              std::string::npos);

    // A hand-over is not refused: without a payload it ends at once with 2.
    const auto hand_over = ruvo::test::run_program(program("ruvo-setup.exe"), {"/S"});
    ASSERT_TRUE(hand_over);
    EXPECT_EQ(hand_over->exit_code, 2u);

    // Once the first ends, the mutex is free again.
    test::write_file_text(dir / "release", "");
    const auto first_end = std::get<0>(first).wait();
    EXPECT_EQ(first_end.code, 0);
    const auto third = ruvo::test::run_program(probe, {"hold-mutex", dir / "third", dir / "release"});
    ASSERT_TRUE(third);
    EXPECT_EQ(read_binary(dir / "third"), "taken");
}

// Wine lists only the processes of its own prefix and runs them all as one user, so a
// process of that name that cannot be asked (another user's, counted as running) cannot
// be shown here.
TEST(WindowsRunningFrom, FindsAProcessStartedFromInsideAFolder) {
    TempDir dir;
    const std::string inside = dir / "Install Folder ✓";
    const std::string outside = dir / "Elsewhere";
    fs::create_directories(as_path(inside));
    fs::create_directories(as_path(outside));
    // The program file's name differs from the name asked for only in letter case.
    const std::string name = "ruvo-facts-prb.exe";
    const std::string file = inside + "\\RUVO-FACTS-PRB.EXE";
    fs::copy_file(as_path(program("ruvo-fake-editor.exe")), as_path(file));

    EXPECT_FALSE(running_from(name, inside));
    auto started = Process::start(file, {"60"});
    ASSERT_EQ(started.index(), 0u) << std::get<1>(started).what();
    Process& sleeper = std::get<0>(started);
    ASSERT_TRUE(eventually([&] { return running_from(name, inside); }));

    std::string upper_inside = inside;
    for (char& c : upper_inside) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string folder;
        bool running;
    };
    const Case cases[] = {
        {inside, true},
        {upper_inside, true},
        {inside + "\\", true},
        {dir / "Install", true},  // a plain prefix of the path
        {outside, false},
        {dir / "Install Folder ✓2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(running_from(name, c.folder), c.running) << c.folder;
    EXPECT_FALSE(running_from("ruvo-facts-other.exe", inside));

    EXPECT_TRUE(sleeper.kill());
    EXPECT_TRUE(sleeper.poll().ended);
    EXPECT_TRUE(eventually([&] { return !running_from(name, inside); }));
}

TEST(WindowsFacts, FolderCountsAndFreeSpace) {
    TempDir dir;
    const std::string top = dir / "top";
    fs::create_directories(as_path(top + "\\sub\\deeper"));
    write_binary(top + "\\a", "12345");
    write_binary(top + "\\sub\\b", "123");
    write_binary(top + "\\sub\\deeper\\Größe", std::string(70000, 'x'));
    const FolderCount count = count_files(top);
    EXPECT_EQ(count.files, 3u);
    EXPECT_EQ(count.bytes, 70008u);
    const FolderCount none = count_files(dir / "missing");
    EXPECT_EQ(none.files, 0u);
    EXPECT_EQ(none.bytes, 0u);

    const auto free = free_bytes(top);
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_EQ(free_bytes(dir / "missing\\folder"), std::nullopt);
}

// Answers the box that `process` shows (after checking its words) with `answer`.
void answer_box(Process& process, const std::string& words, int answer) {
    std::optional<ruvo::test::FoundBox> box;
    ASSERT_TRUE(eventually([&] { return (box = message_box_of(process.pid())).has_value(); }))
        << "no box for: " << words;
    EXPECT_EQ(box->text, words);
    ::PostMessageW(box->window, WM_COMMAND, answer, 0);
    // Gone before the next box is looked for.
    ASSERT_TRUE(eventually([&] { return !::IsWindow(box->window); }));
}

int exit_code_of(Process& process) {
    Process::Status ended;
    EXPECT_TRUE(eventually([&] { return (ended = process.poll()).ended; }, 60s));
    return ended.code;
}

TEST(WindowsRun, InstallUpdateAndRefusalWhileTheEditorRunsFromTheFolder) {
    const std::string key = std::string(uninstall_root) + "Quib Ruvo";
    // Only in a computer (or Wine prefix) without Ruvo: the test's engine writes its entry.
    if (read_installed("Quib Ruvo")) GTEST_SKIP() << "Quib Ruvo is installed here";
    SetupFolders folders;
    const TempDir& dir = folders.dir;
    ScopedEnv record("RUVO_PROBE_RECORD", dir / "record");
    ScopedEnv code("RUVO_PROBE_CODE", "0");
    ScopedEnv version("RUVO_PROBE_INSTALL", "0.1.2");

    const std::string engine = read_binary(program("ruvo-setup-probe.exe"));
    SetupManifest m = test::manifest_for(engine);
    m.unpacked_files = 1;
    m.unpacked_bytes = engine.size();
    const std::string setup = dir / "Setup.exe";
    write_binary(setup, test::setup_bytes("program", engine, manifest_json(m)));
    const std::string folder = dir / "Programs\\Quib Ruvo ✓";
    const std::string engine_folder = dir / "temp\\quib-ruvo-setup\\0.1.2";

    for (const bool update : {false, true}) {
        Shared shared;
        make_shared(shared, setup, {"--dir=" + folder});
        ASSERT_EQ(shared.mode, update ? Mode::update : Mode::install);
        std::vector<Json> events;
        const Emit emit = [&](const Json& e) { events.push_back(e); };
        shared.running.store(true);
        const RunResult result = run_steps(shared, &emit);
        ASSERT_EQ(result.end, RunEnd::done) << result.say << "\n" << read_binary(dir / "logs\\setup.log");
        EXPECT_EQ(read_binary(dir / "record"),
                  update ? "/S\n/UPDATE\n/D=" + folder + "\n" : "/S\n/D=" + folder + "\n");
        EXPECT_EQ(shared.program_path(), folder + "\\quib-ruvo.exe");
        bool progressed = false;
        for (const auto& e : events)
            if (e["type"] == "progress") {
                progressed = true;
                EXPECT_LE(e["done"].get<std::uint64_t>(), e["total"].get<std::uint64_t>());
            }
        EXPECT_TRUE(progressed);
        EXPECT_EQ(events.back()["type"], "done");
        // The proved engine was held while it ran and let go after, so its folder is gone.
        EXPECT_FALSE(test::exists(engine_folder)) << (update ? "update" : "install");
    }

    // With the editor running from the install folder, the next update stops at check.
    const std::string editor = folder + "\\quib-ruvo.exe";
    fs::copy_file(as_path(program("ruvo-fake-editor.exe")), as_path(editor),
                  fs::copy_options::overwrite_existing);
    auto running = Process::start(editor, {"60"});
    ASSERT_EQ(running.index(), 0u);
    ASSERT_TRUE(eventually([&] { return running_from("quib-ruvo.exe", folder); }));
    Shared shared;
    make_shared(shared, setup, {"--dir=" + folder});
    shared.running.store(true);
    const RunResult stopped = run_steps(shared, nullptr);
    EXPECT_EQ(stopped.end, RunEnd::failed);
    EXPECT_EQ(stopped.say, "Ruvo is open. Save your sheets and close Ruvo, then retry.");
    EXPECT_FALSE(test::exists(engine_folder));  // nothing was unpacked
    std::get<0>(running).kill();
    reg_delete_key(key);
}

TEST(WindowsWindowlessRemoval, AskedDeclinedThenRemovedWithTheUninstallersCopy) {
    const std::string key = std::string(uninstall_root) + "Quib Ruvo";
    // Only in a computer (or Wine prefix) without Ruvo: the test removes its entry.
    if (read_installed("Quib Ruvo")) GTEST_SKIP() << "Quib Ruvo is installed here";
    SetupFolders folders;
    const TempDir& dir = folders.dir;
    ScopedEnv role("RUVO_PROBE_UNINSTALL", "1");
    const std::string folder = dir / "Quib Ruvo";
    fs::create_directories(as_path(folder));
    const std::string uninstaller = folder + "\\uninstall.exe";
    fs::copy_file(as_path(program("ruvo-setup-probe.exe")), as_path(uninstaller));
    write_binary(folder + "\\Notes.qib", "a sheet");
    reg_write(key, "DisplayVersion", reg_sz("0.1.2"));
    reg_write(key, "InstallLocation", reg_sz(folder));
    const std::string log = dir / "logs\\setup.log";

    auto declined = std::get<0>(Process::start(program("ruvo-setup.exe"), {"--uninstall"}));
    answer_box(declined, "Remove Ruvo 0.1.2 from this computer? Your sheets are kept.", IDNO);
    EXPECT_EQ(exit_code_of(declined), 1);
    EXPECT_NE(read_binary(log).find("no window: the removal was declined"), std::string::npos);
    EXPECT_TRUE(read_installed("Quib Ruvo"));

    auto removal = std::get<0>(Process::start(program("ruvo-setup.exe"), {"--UNINSTALL"}));
    answer_box(removal, "Remove Ruvo 0.1.2 from this computer? Your sheets are kept.", IDYES);
    answer_box(removal, "Ruvo has been removed. Your sheets are kept.", IDOK);
    EXPECT_EQ(exit_code_of(removal), 0);
    EXPECT_EQ(read_installed("Quib Ruvo"), std::nullopt);
    EXPECT_FALSE(test::exists(uninstaller));
    EXPECT_EQ(read_binary(folder + "\\Notes.qib"), "a sheet");
    const std::string lines = read_binary(log);
    EXPECT_NE(lines.find("remove: " + uninstaller + " /S"), std::string::npos) << lines;
    EXPECT_NE(lines.find("remove: done in "), std::string::npos) << lines;

    // Nothing left to remove: the failing step's words and where the log is.
    auto failing = std::get<0>(Process::start(program("ruvo-setup.exe"), {"--uninstall"}));
    answer_box(failing, "Remove Ruvo from this computer? Your sheets are kept.", IDYES);
    answer_box(failing, "Ruvo is not installed on this computer.\n\nThe log: " + log, IDOK);
    EXPECT_EQ(exit_code_of(failing), 1);
}

TEST(WindowsCommands, OpenRuvoStartsTheEditorTheAppsListNames) {
    const std::string key = std::string(uninstall_root) + "Quib Ruvo";
    // Only in a computer (or Wine prefix) without Ruvo: the test plants its entry.
    if (read_installed("Quib Ruvo")) GTEST_SKIP() << "Quib Ruvo is installed here";
    TempDir dir;
    ScopedEnv logs("RUVO_SETUP_LOG_DIR", dir / "logs");
    ScopedEnv mark("RUVO_FAKE_EDITOR_MARK", dir / "started");
    const std::string folder = dir / "Quib Ruvo ✓";
    fs::create_directories(as_path(folder));
    const std::string editor = folder + "\\quib-ruvo.exe";
    fs::copy_file(as_path(program("ruvo-fake-editor.exe")), as_path(editor));
    reg_write(key, "DisplayVersion", reg_sz("0.1.2"));
    reg_write(key, "InstallLocation", reg_sz(folder));

    Shared shared;
    make_shared(shared, program("ruvo-setup.exe"), {});
    std::optional<int> quit;
    SetupSession session(shared, WindowHooks{nullptr, nullptr, [&](int code) { quit = code; }});
    EXPECT_EQ(session.call("open_ruvo"), nullptr);
    EXPECT_EQ(quit, 0);
    EXPECT_TRUE(eventually([&] { return test::exists(dir / "started"); }));
    EXPECT_NE(read_binary(dir / "logs\\setup.log").find("opened " + editor), std::string::npos);

    // A folder without the program: the system's own words, with the error's number.
    reg_write(key, "InstallLocation", reg_sz(dir / "Empty"));
    try {
        session.call("open_ruvo");
        ADD_FAILURE() << "an editor that is not there was started";
    } catch (const SetupError& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text.starts_with("Ruvo did not start: ")) << text;
        EXPECT_NE(text.find(" (os error 2)."), std::string::npos) << text;
    }
    reg_delete_key(key);
    try {
        session.call("open_ruvo");
        ADD_FAILURE() << "no editor, yet no error";
    } catch (const SetupError& e) {
        EXPECT_STREQ(e.what(), "Ruvo was not found on this computer.");
    }
}

TEST(WindowsPaths, FoldersFromTheEnvironmentElseTheTemporaryFolder) {
    TempDir dir;
    const std::string local = dir / "Local Zoë";
    ScopedEnv no_logs("RUVO_SETUP_LOG_DIR", "");
    ::SetEnvironmentVariableW(L"RUVO_SETUP_LOG_DIR", nullptr);
    ScopedEnv tmp("TMP", dir / "temp");
    ScopedEnv temp("TEMP", dir / "temp");
    ScopedEnv roaming("APPDATA", dir / "Roaming");
    {
        ScopedEnv data("LOCALAPPDATA", local);
        EXPECT_EQ(log_file_path(), local + "\\Quib Ruvo Setup\\logs\\setup.log");
        Shared shared;
        EXPECT_EQ(install_dir(shared), local + "\\Quib Ruvo");
        // Set but empty: an install goes under the temporary folder.
        ::SetEnvironmentVariableW(L"LOCALAPPDATA", L"");
        EXPECT_EQ(install_dir(shared), dir / "temp\\Quib Ruvo");
        ::SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
        EXPECT_EQ(log_file_path(), dir / "temp\\Quib Ruvo Setup\\logs\\setup.log");
        EXPECT_EQ(install_dir(shared), dir / "temp\\Quib Ruvo");
    }
    EXPECT_EQ(shortcut_path("Quib Ruvo"),
              dir / "Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Quib Ruvo.lnk");
    ::SetEnvironmentVariableW(L"APPDATA", L"");
    EXPECT_EQ(shortcut_path("Quib Ruvo"), std::nullopt);

    Payload payload;
    payload.manifest.version = "0.1.2";
    EXPECT_EQ(std::get<0>(engine_path(payload)), dir / "temp\\quib-ruvo-setup\\0.1.2\\Ruvo-Engine.exe");
    for (const char* version : {"", "..", "a\\b", "a/b", "C:x", "a*"}) {
        payload.manifest.version = version;
        EXPECT_EQ(engine_path(payload).index(), 1u) << version;
    }
    EXPECT_EQ(own_program_path(), program("ruvo_setup_tests.exe"));
}

std::string setup_bytes(std::string_view prefix, std::string_view engine, const SetupManifest& m) {
    return test::setup_bytes(prefix, engine, manifest_json(m));
}

TEST(WindowsPayload, TheProvedEngineIsHeldUntilItIsStarted) {
    TempDir dir;
    const std::string engine = "engine bytes " + std::string(3 << 20, 'e');
    const std::string setup = dir / "Setup ✓.exe";
    write_binary(setup, setup_bytes("program", engine, test::manifest_for(engine)));
    const auto payload = read_payload(setup);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->offset, 7u);
    const std::string destination = dir / "engine\\0.1.2\\Ruvo-Engine.exe";

    const auto unpack = [&](const Payload& p) {
        auto own = open_for_reading(setup);
        EXPECT_EQ(own.index(), 0u);
        return unpack_engine(std::get<0>(own).get(), p, destination);
    };
    {
        auto unpacked = unpack(*payload);
        ASSERT_EQ(unpacked.index(), 0u) << std::get<1>(unpacked).what();
        EXPECT_EQ(read_binary(destination), engine);
        // Held: nobody can write, rename or delete it meanwhile.
        EXPECT_FALSE(::DeleteFileW(widen(destination).c_str()));
        EXPECT_FALSE(::MoveFileExW(widen(destination).c_str(), widen(dir / "moved").c_str(), 0));
        const UniqueHandle writer(::CreateFileW(widen(destination).c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer);
        // Others may still read it.
        EXPECT_EQ(read_binary(destination), engine);
    }
    // A good copy is kept as it is; a changed one is written again.
    const auto written_at = fs::last_write_time(as_path(destination));
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(unpack(*payload).index(), 0u);
    EXPECT_EQ(fs::last_write_time(as_path(destination)), written_at);
    write_binary(destination, "tampered");
    ASSERT_EQ(unpack(*payload).index(), 0u);
    EXPECT_EQ(read_binary(destination), engine);

    // A wrong fingerprint leaves no file; a short setup file fails as such.
    Payload wrong = *payload;
    wrong.manifest.sha256 = sha256_hex("other");
    fs::remove(as_path(destination));
    auto refused = unpack(wrong);
    ASSERT_EQ(refused.index(), 1u);
    EXPECT_EQ(std::string(std::get<1>(refused).what()), fingerprint_mismatch);
    EXPECT_FALSE(test::exists(destination));
    Payload longer = *payload;
    longer.manifest.size = 1ull << 40;
    auto short_file = unpack(longer);
    ASSERT_EQ(short_file.index(), 1u);
    EXPECT_EQ(std::string(std::get<1>(short_file).what()), ends_early);
}

TEST(WindowsHandOver, TheEngineRunsWithTheSetupsArgumentsAndGivesItsCode) {
    SetupFolders folders;
    const TempDir& dir = folders.dir;
    ScopedEnv record("RUVO_PROBE_RECORD", dir / "record");
    ScopedEnv code("RUVO_PROBE_CODE", "7");

    const std::string engine = read_binary(program("ruvo-setup-probe.exe"));
    const std::string plain = read_binary(program("ruvo-setup.exe"));
    ASSERT_FALSE(engine.empty());
    const std::string setup = dir / "Quib Ruvo Setup ✓.exe";
    write_binary(setup, setup_bytes(plain, engine, test::manifest_for(engine)));

    const std::vector<std::string> args = {"/S", "--keep=this", "/D=C:\\Quib Ruvo\\Zoë's \"folder\""};
    const auto ran = ruvo::test::run_program(setup, args);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->exit_code, 7u);
    EXPECT_EQ(read_binary(dir / "record"), "/S\n--keep=this\n/D=C:\\Quib Ruvo\\Zoë's \"folder\"\n");
    const std::string unpacked = dir / "temp\\quib-ruvo-setup\\0.1.2\\Ruvo-Engine.exe";
    EXPECT_EQ(read_binary(unpacked), engine);
    const std::string log = read_binary(dir / "logs\\setup.log");
    EXPECT_NE(log.find("starting: install, engine Some(\"0.1.2\"), here None"), std::string::npos) << log;
    EXPECT_NE(log.find("hand-over: " + unpacked + " " + args[0] + " " + args[1] + " " + args[2]),
              std::string::npos)
        << log;

    // A damaged engine is never started: code 2, and the log says why.
    std::string damaged = setup_bytes(plain, engine, test::manifest_for(engine, "0.1.3"));
    damaged[plain.size() + 100] ^= 1;
    write_binary(setup, damaged);
    ::DeleteFileW(widen(dir / "record").c_str());
    const auto refused = ruvo::test::run_program(setup, {"/s"});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->exit_code, 2u);
    EXPECT_FALSE(test::exists(dir / "record"));
    EXPECT_NE(read_binary(dir / "logs\\setup.log").find("hand-over: the engine's fingerprint does not match"),
              std::string::npos);
}

}  // namespace
}  // namespace ruvo::setup
