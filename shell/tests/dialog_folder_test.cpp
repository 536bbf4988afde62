// Where the open and save dialogs start, against real folders and a real recent list.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/src/dialog_folder.h"
#include "shell/src/page_path.h"
#include "shell/src/recent_list.h"
#include "shell/tests/test_support.h"

namespace ruvo {
namespace {

using namespace test;

// The folder is cut from the text alone, with no look at the disk: the root keeps its slash, and a
// name without a slash has no folder.
TEST(DialogFolder, FolderOfAPath) {
    EXPECT_EQ(folder_of("/home/zoë/sheets/a.qib"), "/home/zoë/sheets");
    EXPECT_EQ(folder_of("/a.qib"), "/");
    EXPECT_EQ(folder_of("a.qib"), "");
    EXPECT_EQ(folder_of(""), "");
}

TEST(DialogFolder, SheetInFrontThenLastAnsweredThenRecentThenNone) {
    TempDir config;
    TempDir files;
    // Points the recent list at the temporary folder, so the list written below is the one read.
    ScopedEnv env("XDG_CONFIG_HOME", config.path());
    for (const char* folder : {"front", "last", "recent"}) std::filesystem::create_directories(files / folder);
    const std::string front = files / "front/a.qib", last = files / "last/b.qib", recent = files / "recent/c.qib";
    for (const auto& path : {front, last, recent}) write_file_text(path, "sheet");
    // This file exists in an existing folder, so only the missing grant can rule it out.
    const std::string never_given = files / "last/never given.qib";
    write_file_text(never_given, "sheet");

    Granted granted;
    // The sheet in "last" gets no grant, yet its folder is expected below: an answered dialog
    // counts without one.
    granted.grant(front);
    granted.grant(recent);
    std::filesystem::create_directories(config / "app.quib.ruvo");
    write_file_text(config / "app.quib.ruvo/recent.json", "[\"" + recent + "\"]");

    DialogFolders folders;
    struct Case {
        const char* what;
        std::optional<std::string> front;
        bool answered_last;
        std::string start;
    };
    // The rows share one DialogFolders and their order matters: the fourth row's answer stays
    // remembered, so the rows that expect no earlier answer must come first.
    const Case cases[] = {
        {"nothing in front, nothing answered: the newest recent sheet's", std::nullopt, false, files / "recent"},
        {"a sheet in front", front, false, files / "front"},
        {"a sheet in front the person never handed over is not looked at", never_given, false, files / "recent"},
        {"a new sheet in front, a dialog answered before", std::nullopt, true, files / "last"},
        {"a sheet in front wins over the last answer", front, true, files / "front"},
        {"a relative path in front is no folder", std::string("a.qib"), true, files / "last"},
    };
    for (const auto& c : cases) {
        if (c.answered_last) folders.answered(last);
        EXPECT_EQ(folders.start(granted, c.front), c.start) << c.what;
    }

    // Folders gone since: none is left, and the platform picks the documents folder.
    std::filesystem::remove_all(files / "last");
    // The "front" folder still exists, but with no sheet in front it is not a candidate.
    std::filesystem::remove_all(files / "recent");
    EXPECT_EQ(folders.start(granted, std::nullopt), "");
}

TEST(DialogFolder, ARecentSheetWhoseFolderIsNotUtf8StartsThereExactly) {
    TempDir config;
    TempDir files;
    ScopedEnv env("XDG_CONFIG_HOME", config.path());
    const std::string folder = files / "\xFF" "old", sheet = folder + "/a.qib";
    std::filesystem::create_directories(folder);
    // Because this folder is real too, a path repaired on the way would give a wrong folder here,
    // not merely an empty one.
    std::filesystem::create_directories(files / "\xEF\xBF\xBD" "old");  // the name it would be repaired to
    write_file_text(sheet, "sheet");
    std::filesystem::create_directories(config / "app.quib.ruvo");
    // The list holds the page's text for the path, as recent_add writes it.
    write_file_text(config / "app.quib.ruvo/recent.json", Json::array({path_to_page(sheet)}).dump());
    // The empty Granted shows that a sheet on the recent list needs no grant for its folder to be
    // used.
    EXPECT_EQ(DialogFolders().start(Granted(), std::nullopt), folder);
}

}  // namespace
}  // namespace ruvo
