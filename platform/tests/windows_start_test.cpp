// Both Windows programs started as a person starts them, under Wine: without the
// WebView2 runtime (this prefix has none) and beside the stand-in runtime, whose record
// the started program writes to a file for the test.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "setup/shell/src/registry.h"
#include "setup/shell/src/setup_process.h"
#include "shell/src/wide_text.h"
#include "shell/tests/windows_support.h"

namespace {

using Json = nlohmann::json;
using ruvo::setup::Process;
using ruvo::test::eventually;
using ruvo::test::ScopedEnv;
using ruvo::test::TempDir;
namespace fs = std::filesystem;

std::string program(std::string_view name) {
    return ruvo::test::program_folder() + "\\" + std::string(name);
}

void copy_into(const std::string& file, const std::string& folder) {
    const fs::path from(ruvo::widen(file));
    fs::copy_file(from, fs::path(ruvo::widen(folder)) / from.filename());
}

Process started(const std::string& path) {
    auto made = Process::start(path, {});
    if (made.index() != 0) ADD_FAILURE() << path << ": " << std::get<1>(made).what();
    return std::move(std::get<0>(made));
}

// Ends the process if the test leaves it running (a failed check), so no window waits on.
struct EndsWithTest {
    Process& process;
    ~EndsWithTest() {
        if (!process.poll().ended) process.kill();
    }
};

int exit_code(Process& process) {
    Process::Status status;
    EXPECT_TRUE(eventually([&] { return (status = process.poll()).ended; }));
    return status.code;
}

// The backend's window of process `pid`, with its title; none while there is none.
std::optional<std::pair<HWND, std::string>> window_of(DWORD pid) {
    struct Search {
        DWORD pid;
        std::optional<std::pair<HWND, std::string>> found;
    } search{pid, std::nullopt};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t kind[64] = {}, title[64] = {};
            ::GetClassNameW(window, kind, 64);
            if (owner != s.pid || std::wstring_view(kind) != L"RuvoPlatformWindow") return TRUE;
            ::GetWindowTextW(window, title, 64);
            s.found = std::pair(window, ruvo::narrow(title));
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The folders a person's programs use, kept inside the test's own.
struct UserFolders {
    TempDir dir;
    ScopedEnv roaming{"APPDATA", dir / "Roaming"};
    ScopedEnv local{"LOCALAPPDATA", dir / "Local"};
    ScopedEnv logs{"RUVO_SETUP_LOG_DIR", dir / "logs"};
};

TEST(WindowsStart, TheEditorWithoutTheRuntimeSaysWhyInABoxAndFails) {
    UserFolders user;
    // Beside the real loader, which finds no runtime here; and alone, with the copy of the
    // loader it carries.
    const std::string alone = user.dir / "alone";
    fs::create_directories(fs::path(ruvo::widen(alone)));
    copy_into(program("quib-ruvo.exe"), alone);
    struct Case {
        std::string program, words;
    };
    const std::vector<Case> cases = {
        {program("quib-ruvo.exe"), "Quib Ruvo could not start: Microsoft Edge WebView2 is not installed on this computer."},
        {alone + "\\quib-ruvo.exe", "Quib Ruvo could not start: Microsoft Edge WebView2 is not installed on this computer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        Process editor = started(c.program);
        EndsWithTest ends{editor};
        std::optional<ruvo::test::FoundBox> box;
        ASSERT_TRUE(eventually([&] { return (box = ruvo::test::message_box_of(editor.pid(), L"Quib Ruvo")).has_value(); }));
        EXPECT_EQ(box->text, c.words);
        // It waits for the person.
        EXPECT_FALSE(editor.poll().ended);
        ::PostMessageW(box->window, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(exit_code(editor), 1);
    }
    // The carried copy was put in the editor's own folder, whole.
    const std::string put = ruvo::test::read_file_text(user.dir / "Local\\app.quib.ruvo\\WebView2Loader.dll");
    EXPECT_EQ(put, ruvo::test::read_file_text(program("WebView2Loader.dll")));
    EXPECT_GT(put.size(), 10000u);
}

TEST(WindowsStart, BothProgramsOpenTheirWindowOnTheirPageWhereTheRuntimeIs) {
    const std::string client =
        "HKEY_CURRENT_USER\\Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    // The editor checks spelling in the person's own language; the setup has no text to check.
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    ::GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
    struct Case {
        std::string exe, title, identifier, language;
    };
    const std::vector<Case> cases = {
        {"quib-ruvo.exe", "Quib Ruvo", "app.quib.ruvo", ruvo::narrow(locale)},
        {"ruvo-setup.exe", "Quib Ruvo Setup", "app.quib.ruvo.setup", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        UserFolders user;
        const std::string folder = user.dir / "Programs";
        fs::create_directories(fs::path(ruvo::widen(folder)));
        copy_into(program(c.exe), folder);
        copy_into(program("standin\\WebView2Loader.dll"), folder);
        // The setup looks for the runtime's client key before it opens a window.
        ruvo::setup::reg_write(client, "pv", ruvo::setup::reg_sz("131.0.2903.40"));
        const std::string record_file = user.dir / "record.json";
        ScopedEnv record_to("RUVO_STANDIN_RECORD", record_file);

        Process run = started(folder + "\\" + c.exe);
        EndsWithTest ends{run};
        Json record;
        ASSERT_TRUE(eventually([&] {
            const std::string text = ruvo::test::read_file_text(record_file);
            record = Json::parse(text, nullptr, false);
            return !record.is_discarded() && record.contains("navigations");
        })) << ruvo::test::read_file_text(record_file);
        EXPECT_EQ(record.at("navigations"), Json::parse(R"([{"uri":"ruvo://app/index.html","went":true}])"));
        EXPECT_EQ(record.at("environment").at("user_data"), (user.dir / "Local\\") + c.identifier + "\\WebView2");
        EXPECT_EQ(record.at("environment").at("arguments"), "");
        EXPECT_EQ(record.at("environment").at("language"), c.language);
        EXPECT_NE(record.at("document_scripts")[0].get<std::string>().find("globalThis, 'ruvoShell'"), std::string::npos);
        std::optional<std::pair<HWND, std::string>> window;
        ASSERT_TRUE(eventually([&] { return (window = window_of(run.pid())).has_value(); }));
        EXPECT_EQ(window->second, c.title);
        EXPECT_TRUE(::IsWindowVisible(window->first));
        EXPECT_EQ(static_cast<std::int64_t>(reinterpret_cast<INT_PTR>(window->first)), record.at("parent"));

        if (c.exe == "quib-ruvo.exe") {
            // A later start hands its sheet over: the window comes back and the page hears of it.
            ::ShowWindow(window->first, SW_MINIMIZE);
            ASSERT_TRUE(::IsIconic(window->first));
            const std::string sheet = user.dir / "Handed ✓.qib";
            ruvo::test::write_file_text(sheet, "PK");
            const auto second = ruvo::test::run_program(folder + "\\" + c.exe, {sheet});
            ASSERT_TRUE(second);
            EXPECT_EQ(second->exit_code, 0u);
            EXPECT_TRUE(eventually([&] {
                const Json now = Json::parse(ruvo::test::read_file_text(record_file), nullptr, false);
                if (now.is_discarded()) return false;
                for (const auto& script : now.value("executed", Json::array()))
                    if (script.get<std::string>().find(R"(emit("ruvo-handed", null))") != std::string::npos) return true;
                return false;
            }));
            EXPECT_FALSE(::IsIconic(window->first));
        }

        // Closed by the system's close (the stand-in's page never asks to hold it).
        ::PostMessageW(window->first, WM_CLOSE, 0, 0);
        EXPECT_EQ(exit_code(run), 0);
        ruvo::setup::reg_delete_key(client);
    }
}

}  // namespace
