// The path rules (this platform's and Windows') and grant keys.
#include "shell/src/path_rule.h"

#include <gtest/gtest.h>

#include "shell/src/grants.h"
#include "shell/src/windows_grant_key.h"

namespace ruvo {
namespace {

const std::string full = std::string(full_path_text);
const std::string kind = std::string(sheet_kind_text);

struct RuleCase {
    std::string path;
    std::optional<std::string> error;
};

TEST(PathRule, Posix) {
    const RuleCase cases[] = {
        {"/home/ann/notes.qib", std::nullopt},
        {"/home/ann/NOTES.QIB", std::nullopt},
        {"/home/ann/old.Nalu", std::nullopt},
        {"/home/ann/./notes.qib", std::nullopt},  // "." is ignored
        {"/home/ann/notes.qib/.", std::nullopt},
        {"//srv//notes.qib", std::nullopt},
        {"/home/ann/..qib", std::nullopt},  // two dots: the extension is "qib"
        {"notes.qib", full},
        {"./notes.qib", full},
        {"~/notes.qib", full},
        {"", full},
        {"/home/ann/../bob/notes.qib", full},  // ".." even back into a granted folder
        {"/home/ann/notes.qib/..", full},
        {"/home/ann/.qib", kind},  // only a leading dot: no extension
        {"/home/ann/notes", kind},
        {"/home/ann/notes.txt", kind},
        {"/home/ann/notes.qib.txt", kind},
        {"/home/ann/notes.", kind},
        {"/", kind},
    };
    for (const auto& c : cases)
        EXPECT_EQ(posix_path_rule_error(c.path), c.error) << c.path;
}

TEST(PathRule, Windows) {
    const RuleCase cases[] = {
        {R"(C:\Users\Ann\notes.qib)", std::nullopt},
        {R"(c:/Users/Ann/NOTES.QIB)", std::nullopt},
        {R"(D:\a\.\b.nalu)", std::nullopt},
        {R"(\\server\share\notes.qib)", std::nullopt},
        {R"(//server/share/notes.qib)", std::nullopt},
        {R"(\\?\C:\Users\notes.qib)", std::nullopt},
        {R"(\\?\UNC\server\share\notes.qib)", std::nullopt},
        {R"(\\.\C:\notes.qib)", std::nullopt},
        {R"(\Users\notes.qib)", full},  // rooted on the current drive
        {R"(C:notes.qib)", full},       // relative to the drive's folder
        {R"(notes.qib)", full},
        {R"(\\server\notes.qib)", kind},  // the share's own name is no file name
        {R"(\\server)", full},            // a share needs its two names
        {R"(\\\share\notes.qib)", full},
        {R"(C:\a\..\notes.qib)", full},
        {R"(C:/a/../notes.qib)", full},
        {R"(\\server\..\x.qib)", full},  // ".." as the share's name
        {R"(\\..\share\x.qib)", full},   // or as the server's
        {R"(\\?\..\x.qib)", full},       // or right after the verbatim prefix
        {R"(\\?\UNC\server\..\x.qib)", full},
        {R"(//a/..//b./c.nalu)", full},
        {R"(C:\Users\.qib)", kind},
        {R"(C:\Users\notes.txt)", kind},
        {R"(\\?\C:\Users\notes.qib/x)", kind},  // verbatim: "/" is no separator
        {R"(C:\)", kind},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows_path_rule_error(c.path), c.error) << c.path;
}

TEST(GrantKeys, ExactTextOnACaseSensitiveSystem) {
    Granted granted;
    granted.grant("/home/ann/Notes.qib");
    granted.grant("/home/ann/./dot.qib");
    granted.grant("/home/ann/bad\xFF.qib");
    const std::pair<std::string, bool> cases[] = {
        {"/home/ann/Notes.qib", true},
        {"/home/ann/notes.qib", false},  // another file here
        {"/home/ann/NOTES.QIB", false},
        {"/home/ann/./dot.qib", true},
        {"/home/ann/dot.qib", false},             // the key is the full text, "." included
        {"/home/ann/bad\xFF.qib", true},          // the very bytes
        {"/home/ann/bad\xEF\xBF\xBD.qib", false},  // another file, however it is shown
        {"/home/ann/bad\xFE.qib", false},
    };
    for (const auto& [path, allowed] : cases)
        EXPECT_EQ(granted.contains(path), allowed) << path;
}

TEST(GrantKeys, WindowsKeysIgnoreLetterCaseByTheFullUnicodeMapping) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(C:\Users\Ann\Notes.QIB)", R"(c:\users\ann\notes.qib)"},
        {"C:\\\xC3\x84RGER\\\xC3\x96L.qib", "c:\\\xC3\xA4rger\\\xC3\xB6l.qib"},  // Ä, Ö
        {"C:\\\xC4\xB0.qib", "c:\\i\xCC\x87.qib"},       // İ: "i" and a combining dot
        {"C:\\\xE1\xBA\x9E.qib", "c:\\\xC3\x9F.qib"},    // capital sharp s
        {"C:\\\xE2\x84\xAA.qib", "c:\\k.qib"},           // Kelvin sign
        {"C:\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\\a.qib",  // ΟΔΟΣ: a final sigma
         "c:\\\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\\a.qib"},
        {"C:\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3.qib",  // ΟΔΟΣ.qib: not final
         "c:\\\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83.qib"},
        {R"(C:\A\.\B.qib)", R"(c:\a\.\b.qib)"},  // nothing but case is normalised
        {"C:\\Bad\xFF.qib", "c:\\bad\xEF\xBF\xBD.qib"},
        {"", ""},
    };
    for (const auto& [path, key] : cases)
        EXPECT_EQ(windows_grant_key(path), key) << path;
    EXPECT_EQ(windows_grant_key(R"(\\SERVER\Share\ÉTÉ.Nalu)"),
              windows_grant_key(R"(\\server\share\été.nalu)"));
}

}  // namespace
}  // namespace ruvo
