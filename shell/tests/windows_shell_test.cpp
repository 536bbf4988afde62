// The shell's commands on Windows: system error texts, CNG hashing, grants that ignore
// letter case, sharing refusals, the roaming data folder and the link opener's command
// line. What holds on every system is in contracts_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "shell/src/data_folder.h"
#include "shell/src/sha256.h"
#include "shell/src/shell_commands.h"
#include "shell/src/text.h"
#include "shell/src/unique_handle.h"
#include "shell/src/wide_text.h"
#include "shell/src/windows_grant_key.h"
#include "shell/tests/windows_support.h"

namespace ruvo {
namespace {

using namespace test;

class WindowsCommands : public ::testing::Test {
  protected:
    WindowsCommands() { add_shell_commands(table, shell); }
    Reply call(std::string_view name, const Request& request) { return table.call(name, request); }
    Reply save(const std::string& path, std::string_view bytes) {
        return call("write_file", raw(bytes, {{"x-path", encode_uri_component(path)}}));
    }

    TempDir dir;
    Shell shell;
    CommandTable table;
};

// Opens a file as another program would, sharing only what `share` allows.
UniqueHandle hold(const std::string& path, DWORD access, DWORD share) {
    return UniqueHandle(::CreateFileW(widen(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(WindowsText, SystemErrorsAreTheSystemsSentenceAndNumber) {
    for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
        const std::string text = os_error_text(code);
        const std::string tail = " (os error " + std::to_string(code) + ")";
        ASSERT_TRUE(text.ends_with(tail)) << text;
        const std::string sentence = text.substr(0, text.size() - tail.size());
        EXPECT_GT(sentence.size(), 5u) << text;
        EXPECT_EQ(sentence.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(sentence, "Unknown error") << text;
    }
}

TEST(WindowsText, CngSha256) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(sha256_hex(text), digest) << text;
    // Fed in pieces, the same digest as at once.
    const std::string long_text(3'000'001, 'q');
    Sha256 pieces;
    for (std::size_t at = 0; at < long_text.size(); at += 65536) {
        const std::string_view part = std::string_view(long_text).substr(at, 65536);
        pieces.update({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()});
    }
    EXPECT_EQ(pieces.hex_digest(), sha256_hex(long_text));
}

TEST(WindowsText, WideCommandLineArrivesAsUtf8) {
    const auto host = program_folder() + "\\ruvo-shell-host.exe";
    TempDir dir;
    // A name outside the ANSI code page: argv would have lost it.
    const std::string sheet = dir / "\xCE\xA3\xCE\xB7\xCE\xBC\xCE\xB5\xCE\xAF\xCF\x89\xCF\x83\xCE\xB7 \xE2\x9C\x93.qib";
    write_file_text(sheet, "PK");
    // The host (whose standard output is text, with Windows line ends) becomes the first instance on a name of its own, queues the file, and
    // ends at the end of its (empty) input after answering nothing.
    const auto finished =
        run_program(host, {"--pipe=\\\\.\\pipe\\quib-ruvo-test-args-" +
                               std::to_string(::GetCurrentProcessId()),
                           sheet});
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->output, "{\"role\":\"first\"}\r\n");
}

// The system's lowercase, with the full mapping's two additions. (The table of the
// shared tests also has the capital sharp s and the Kelvin sign, which Wine's case
// tables leave as they are; Windows' own lower them. Wine runs that table without them.)
TEST(WindowsGrantKey, TheSystemsLowercaseWithCapitalIWithDotAndFinalSigma) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(C:\Users\Ann\Notes.QIB)", R"(c:\users\ann\notes.qib)"},
        {"C:\\\xC3\x84RGER\\\xC3\x96L.qib", "c:\\\xC3\xA4rger\\\xC3\xB6l.qib"},  // Ä, Ö
        {"C:\\\xC4\xB0.qib", "c:\\i\xCC\x87.qib"},  // İ: "i" and a combining dot
        {"C:\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\\a.qib",  // ΟΔΟΣ: a final sigma
         "c:\\\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\\a.qib"},
        {"C:\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.qib",  // ΟΔΟΣ.qib: not final
         "c:\\\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83.qib"},
        {"C:\\\xCE\xA3.qib", "c:\\\xCF\x83.qib"},  // Σ alone ends no word
        {R"(C:\A\.\B.qib)", R"(c:\a\.\b.qib)"},
        {"C:\\Bad\xFF.qib", "c:\\bad\xEF\xBF\xBD.qib"},
        {"", ""},
    };
    for (const auto& [path, key] : cases)
        EXPECT_EQ(windows_grant_key(path), key) << path;
}

TEST_F(WindowsCommands, GrantsIgnoreLetterCaseAndTheFileSystemAgrees) {
    const std::string sheet = dir / "Notes.QIB";
    write_file_text(sheet, "first");
    shell.granted.grant(sheet);
    std::string other_case = sheet;
    for (char& c : other_case) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(bytes_of(call("read_file", args({{"path", other_case}}))), "first");
    EXPECT_EQ(failure_of(call("read_file", args({{"path", dir / "Other.qib"}}))),
              "Quib Ruvo was not given that file.");
    EXPECT_EQ(failure_of(call("read_file", args({{"path", "Notes.qib"}}))),
              "Quib Ruvo only opens a file by its full path.");
    EXPECT_EQ(failure_of(call("read_file", args({{"path", "\\Notes.qib"}}))),
              "Quib Ruvo only opens a file by its full path.");
}

TEST_F(WindowsCommands, ATargetHeldWithoutDeleteSharingIsRefusedAndTheCopyKept) {
    const std::string sheet = dir / "Held.qib";
    write_file_text(sheet, "as it was");
    shell.granted.grant(sheet);
    {
        const UniqueHandle other = hold(sheet, GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(other);
        const Json answer = json_of(save(sheet, "new words"));
        EXPECT_EQ(answer["status"], "refused");
        EXPECT_TRUE(answer["message"].get<std::string>().ends_with(")")) << answer;
        EXPECT_EQ(answer["kept"], sheet + ".ruvo-saving");
        EXPECT_EQ(read_file_text(sheet + ".ruvo-saving"), "new words");
    }
    EXPECT_EQ(read_file_text(sheet), "as it was");
    // Once the other program lets go, the save goes through and the copy is gone.
    EXPECT_EQ(json_of(save(sheet, "new words")), (Json{{"status", "ok"}}));
    EXPECT_EQ(read_file_text(sheet), "new words");
    EXPECT_FALSE(exists(sheet + ".ruvo-saving"));
}

TEST_F(WindowsCommands, HashIsNullForAGoneFileAndFailsOnALockedOne) {
    const std::string sheet = dir / "Gone.qib";
    shell.granted.grant(sheet);
    EXPECT_EQ(json_of(call("file_hash", args({{"path", sheet}}))), nullptr);
    shell.granted.grant(dir / "NoFolder\\x.qib");
    EXPECT_EQ(json_of(call("file_hash", args({{"path", dir / "NoFolder\\x.qib"}}))), nullptr);

    const std::string locked = dir / "Locked.qib";
    write_file_text(locked, "private");
    shell.granted.grant(locked);
    const UniqueHandle other = hold(locked, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_TRUE(other);
    EXPECT_EQ(failure_of(call("file_hash", args({{"path", locked}}))),
              os_error_text(ERROR_SHARING_VIOLATION));
}

TEST_F(WindowsCommands, RecentListAndRecoveryLiveInTheRoamingFolder) {
    wchar_t roaming[MAX_PATH + 1];
    ASSERT_TRUE(::GetEnvironmentVariableW(L"APPDATA", roaming, MAX_PATH + 1));
    const std::string folder = data_folder();
    EXPECT_EQ(folder, narrow(roaming) + "\\app.quib.ruvo");
    EXPECT_EQ(recovery_folder(), folder + "\\recovery");
    std::filesystem::remove_all(std::filesystem::path(widen(folder)));

    const std::string sheet = dir / "Listed.qib";
    write_file_text(sheet, "x");
    shell.granted.grant(sheet);
    ASSERT_EQ(json_of(call("recent_add", args({{"path", sheet}}))), nullptr);
    std::string upper = sheet;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The same file in other letters replaces its entry.
    ASSERT_EQ(json_of(call("recent_add", args({{"path", upper}}))), nullptr);
    EXPECT_EQ(json_of(call("recent_list", args({}))), Json::array({upper}));

    const Json meta{{"key", "tab-1"}, {"path", sheet}, {"name", "Listed.qib"}};
    ASSERT_EQ(json_of(call("recovery_put", raw("sheet bytes",
                                               {{"x-key", "tab-1"},
                                                {"x-meta", encode_uri_component(meta.dump())}}))),
              nullptr);
    Shell later;
    CommandTable later_table;
    add_shell_commands(later_table, later);
    EXPECT_EQ(json_of(later_table.call("recovery_list", args({}))), Json::array({meta}));
    EXPECT_TRUE(later.granted.contains(sheet));
    EXPECT_EQ(bytes_of(later_table.call("recovery_get", args({{"key", "tab-1"}}))), "sheet bytes");
    EXPECT_EQ(json_of(later_table.call("recovery_drop", args({{"key", "tab-1"}}))), nullptr);
    EXPECT_EQ(json_of(later_table.call("recovery_list", args({}))), Json::array());
    std::filesystem::remove_all(std::filesystem::path(widen(folder)));
}

TEST_F(WindowsCommands, TheLinkOpenerGetsTheHandlerAndOneUnbrokenAddress) {
    const std::string record = dir / "args.txt";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"RUVO_RECORD_ARGS", widen(record).c_str()));
    shell.link_opener = program_folder() + "\\ruvo-record-args.exe";
    const std::pair<std::string, std::string> cases[] = {
        {"HTTPS://Example.com/Path?q=1", "url.dll,FileProtocolHandler HTTPS://Example.com/Path?q=1"},
        {"mailto:ann@example.com", "url.dll,FileProtocolHandler mailto:ann@example.com"},
        // A space or quotation mark cannot end the address or start another argument.
        {"https://example.com/a b\" /c calc",
         "url.dll,FileProtocolHandler https://example.com/a%20b%22%20/c%20calc"},
    };
    for (const auto& [url, line] : cases) {
        ::DeleteFileW(widen(record).c_str());
        ASSERT_EQ(json_of(call("open_link", args({{"url", url}}))), nullptr) << url;
        // The opener is not waited for; its record appears when it has run.
        std::string got;
        for (int i = 0; i < 400 && got.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            const std::string bytes = read_file_text(record);
            if (bytes != "<unreadable>" && !bytes.empty())
                got = narrow({reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2});
        }
        EXPECT_EQ(got, line) << url;
    }
    EXPECT_EQ(failure_of(call("open_link", args({{"url", "file:///C:/x.qib"}}))),
              "Quib Ruvo opens only web and mail links.");
    shell.link_opener = dir / "no-such-opener.exe";
    EXPECT_EQ(failure_of(call("open_link", args({{"url", "https://example.com"}}))),
              os_error_text(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace ruvo
