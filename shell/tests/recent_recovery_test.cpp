// The recent list and the recovery store, against a data folder under a temporary
// XDG_CONFIG_HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "shell/src/page_path.h"
#include "shell/src/recovery_store.h"
#include "shell/src/shell_commands.h"
#include "shell/tests/posix_support.h"

namespace ruvo {
namespace {

using namespace test;

// Drives the recent-list and recovery commands through a command table and checks both their
// answers and the files they leave on disk. The fixture points XDG_CONFIG_HOME at a temporary
// folder, so what one command stores is there for the next, while grants live only in the shell
// object. A test that needs a restart builds a second ShellFixture, which shares the data folder
// but starts without grants. The ShellFixture base is constructed before the environment variable
// is set, so the tests rely on the folder being looked up when a command runs.
class DataFolder : public ::testing::Test, public ShellFixture {
  protected:
    // With `grant` false the file still exists, so a refusal comes from the missing grant and not
    // from a missing file. The grant goes straight into the shell, past the commands under test.
    std::string sheet(std::string_view name, bool grant = true) {
        const std::string path = files / name;
        write_file_text(path, "sheet");
        if (grant) shell.granted.grant(path);
        return path;
    }

    std::string data() const { return config / "app.quib.ruvo"; }

    // The key and the JSON text travel percent-encoded in headers because the body holds only the
    // sheet's bytes.
    Reply put(const std::string& key, const Json& meta, std::string_view bytes) {
        return call("recovery_put",
                    raw(bytes, {{"x-key", test::encode_uri_component(key)},
                                {"x-meta", test::encode_uri_component(meta.dump())}}));
    }

    test::TempDir config;
    test::TempDir files;
    // Must stay below `config`: members are initialised in declaration order, and this one reads
    // its path.
    test::ScopedEnv env{"XDG_CONFIG_HOME", config.path()};
};

// Nine sheets go in, one more than the list holds, so the oldest has to drop out.
TEST_F(DataFolder, RecentListKeepsTheEightNewestWithoutDuplicates) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 9; ++i)
        paths.push_back(sheet("s" + std::to_string(i) + ".qib"));
    for (const auto& p : paths)
        EXPECT_EQ(json_of(call("recent_add", args({{"path", p}}))), nullptr);
    Json expected = Json::array();
    // Newest first: paths[8] (s9.qib) down to paths[1] (s2.qib). paths[0] is the one pushed out.
    for (int i = 8; i >= 1; --i)
        expected.push_back(paths[i]);
    EXPECT_EQ(json_of(call("recent_list", args({}))), expected);

    // Adding one already listed moves it to the front; the file is compact JSON.
    call("recent_add", args({{"path", paths[4]}}));
    // paths[4] is s5.qib, which stood at index 4 of the eight. It moves to the front and the size
    // stays eight, so it was not inserted a second time.
    const Json list = json_of(call("recent_list", args({})));
    EXPECT_EQ(list[0], paths[4]);
    EXPECT_EQ(list.size(), 8u);
    EXPECT_EQ(read_file_text(data() + "/recent.json"), list.dump());
}

TEST_F(DataFolder, RecentEntriesDifferingInCaseAreTwoFilesHere) {
    const std::string lower = sheet("notes.qib"), upper = sheet("NOTES.qib");
    call("recent_add", args({{"path", lower}}));
    call("recent_add", args({{"path", upper}}));
    EXPECT_EQ(json_of(call("recent_list", args({}))), Json({upper, lower}));
}

// Missing files are filtered out of the answer only. The stored list still reads b, a after the
// call.
TEST_F(DataFolder, RecentListHidesGoneFilesButKeepsThemStored) {
    const std::string a = sheet("a.qib"), b = sheet("b.qib");
    call("recent_add", args({{"path", a}}));
    call("recent_add", args({{"path", b}}));
    ::unlink(a.c_str());
    EXPECT_EQ(json_of(call("recent_list", args({}))), Json({b}));
    EXPECT_EQ(read_file_text(data() + "/recent.json"), Json({b, a}).dump());
}

TEST_F(DataFolder, RecentAddNeedsAGrantAndRecentOpenGivesOne) {
    const std::string listed = sheet("listed.qib");
    const std::string stranger = sheet("stranger.qib", false);
    // The first path is well formed but not granted; the next is not granted either, yet gets the
    // full-path message, so the path rule is checked before the grant.
    EXPECT_EQ(failure_of(call("recent_add", args({{"path", stranger}}))),
              "Quib Ruvo was not given that file.");
    EXPECT_EQ(failure_of(call("recent_add", args({{"path", "x.qib"}}))),
              "Quib Ruvo only opens a file by its full path.");
    call("recent_add", args({{"path", listed}}));

    // A later run: nothing granted yet.
    ShellFixture later_run;
    Shell& later = later_run.shell;
    const CommandTable& later_table = later_run.table;
    // Refused here and read successfully after recent_open, which shows that recent_open itself
    // made the grant.
    EXPECT_EQ(failure_of(later_table.call("read_file", args({{"path", listed}}))),
              "Quib Ruvo was not given that file.");
    EXPECT_EQ(json_of(later_table.call("recent_open", args({{"path", listed}}))), listed);
    EXPECT_EQ(bytes_of(later_table.call("read_file", args({{"path", listed}}))), "sheet");

    // A grant does not stand in for being listed: recent_open looks at the stored list even for a
    // path the shell already holds.
    later.granted.grant(stranger);
    EXPECT_EQ(failure_of(later_table.call("recent_open", args({{"path", stranger}}))),
              "That file is not on the recent list.");
    // This path is not listed either, but its extension is reported first.
    EXPECT_EQ(failure_of(later_table.call("recent_open", args({{"path", files / "x.txt"}}))),
              "Quib Ruvo only opens .qib and .nalu files.");
}

TEST_F(DataFolder, ANameThatIsNotUtf8IsKeptExactlyInTheRecentListAndRecoveryStore) {
    // The byte 0xFF never occurs in valid UTF-8, so JSON cannot carry this name as it is.
    // path_to_page gives the text form that the commands exchange and store.
    const std::string mine = sheet("\xFF.qib");
    sheet("\xEF\xBF\xBD.qib", false);  // planted under the name it would be repaired to
    const std::string text = path_to_page(mine);
    EXPECT_EQ(json_of(call("recent_add", args({{"path", text}}))), nullptr);
    EXPECT_EQ(json_of(call("recent_list", args({}))), Json({text}));
    put("k", {{"key", "k"}, {"path", text}}, "copy");

    ShellFixture later_run;
    EXPECT_EQ(json_of(later_run.table.call("recovery_list", args({}))),
              Json({{{"key", "k"}, {"path", text}}}));
    // Listing the recovery store turned the stored text back into the original bytes and granted
    // that file.
    EXPECT_TRUE(later_run.shell.granted.contains(mine));
    // A separate run is needed because later_run already holds the grant from recovery_list; here
    // it can come only from recent_open.
    ShellFixture third_run;
    EXPECT_EQ(json_of(third_run.table.call("recent_open", args({{"path", text}}))), text);
    EXPECT_TRUE(third_run.shell.granted.contains(mine));
    EXPECT_FALSE(third_run.shell.granted.contains(files / "\xEF\xBF\xBD.qib"));
    EXPECT_EQ(failure_of(third_run.table.call("recent_open", args({{"path", files / "\xEF\xBF\xBD.qib"}}))),
              "That file is not on the recent list.");
}

TEST_F(DataFolder, MalformedRecentFileReadsAsEmpty) {
    const std::string a = sheet("a.qib");
    ::mkdir(data().c_str(), 0700);
    // In order: an empty file, an object instead of an array, an entry that is no string, text
    // after the array, and an array left open.
    for (const char* text : {"", "{}", "[\"/x.qib\", 3]", "[\"/x.qib\"] trailing", "[\"/x.qib\""}) {
        write_file_text(data() + "/recent.json", text);
        EXPECT_EQ(json_of(call("recent_list", args({}))), Json::array()) << text;
    }
    // The file still holds the last text of the loop. Adding to it starts a new list, so nothing
    // of "/x.qib" is carried over.
    call("recent_add", args({{"path", a}}));
    EXPECT_EQ(read_file_text(data() + "/recent.json"), Json({a}).dump());
}

// Depth 2 gives "[[]]": the depth is the number of brackets open at the innermost point.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST_F(DataFolder, ARecentFileThatIsNoOrdinaryFileReadsAsEmpty) {
    // Planted by anything running as the person: none may hold the editor.
    const std::string a = sheet("a.qib");
    ::mkdir(data().c_str(), 0700);
    const std::string recent = data() + "/recent.json";
    const std::string not_ordinary = "Quib Ruvo only opens ordinary files, not pipes or devices.";
    // Each plant is paired with whether recent_add may replace it. They are functions because all
    // use the same name, so each can be made only after the previous one is unlinked.
    const std::pair<std::function<void()>, bool> plants[] = {
        {[&] { ASSERT_EQ(::mkfifo(recent.c_str(), 0600), 0); }, false},
        {[&] { ASSERT_EQ(::symlink("/dev/zero", recent.c_str()), 0); }, false},
        {[&] {
             // A sparse file: truncate extends it to 2^40 bytes (1 TiB) without writing data, so
             // reading it whole would exhaust memory. It is still an ordinary file and therefore
             // replaceable.
             write_file_text(recent, "");
             ASSERT_EQ(::truncate(recent.c_str(), 1LL << 40), 0);
         },
         true},
        {[&] { write_file_text(recent, nested_arrays(100000)); }, true},
    };
    for (const auto& [plant, replaced] : plants) {
        ::unlink(recent.c_str());
        // Opening a pipe with no writer can block and /dev/zero never ends, so a plain read of the
        // first two plants would hang the test instead of failing it.
        plant();
        EXPECT_EQ(json_of(call("recent_list", args({}))), Json::array());
        if (replaced) {
            EXPECT_EQ(json_of(call("recent_add", args({{"path", a}}))), nullptr);
            EXPECT_EQ(read_file_text(recent), Json({a}).dump());
        } else {
            // Neither is it replaced: it is no file of the editor's making.
            EXPECT_EQ(failure_of(call("recent_add", args({{"path", a}}))), not_ordinary);
        }
    }
}

TEST_F(DataFolder, RecoveryListLeavesOutWhatCannotBeReadSafelyAndKeepsTheRest) {
    const Json good = {{"key", "good"}, {"path", nullptr}};
    // Besides storing the good entry, this creates the recovery folder the plants below go into.
    put("good", good, "g");
    const std::string folder = data() + "/recovery/";
    ASSERT_EQ(::mkfifo((folder + "pipe.json").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (folder + "zeros.json").c_str()), 0);
    write_file_text(folder + "sparse.json", "");
    ASSERT_EQ(::truncate((folder + "sparse.json").c_str(), 1LL << 40), 0);
    write_file_text(folder + "deep.json", nested_arrays(100000));
    // The object counts as a level too: 1 + 101 is 102, over the limit of 100.
    write_file_text(folder + "deep-object.json",
                    "{\"key\":\"k\",\"x\":" + nested_arrays(101) + "}");
    ASSERT_EQ(::mkdir((folder + "folder.json").c_str(), 0700), 0);
    write_file_text(folder + "as-deep-as-allowed.json", nested_arrays(100));

    const Json listed = json_of(call("recovery_list", args({})));
    // Two remain of eight .json entries: the good one and the array exactly 100 deep. The message
    // is cut to 300 characters so that a failure stays readable.
    EXPECT_EQ(listed.size(), 2u) << listed.dump().substr(0, 300);
    EXPECT_EQ(Json::parse(listed.dump()), listed);  // what the page gets is written out
    // Searched for and not compared by position, since the order of a folder's entries is not
    // fixed.
    for (const Json& want : {good, Json::parse(nested_arrays(100))})
        EXPECT_NE(std::find(listed.begin(), listed.end(), want), listed.end()) << want.dump();
}

TEST_F(DataFolder, RecoveryPutRefusesAMetaNestedTooDeep) {
    const std::string refused = "This JSON is nested more than 100 deep.";
    // Both sides of the limit, then a depth at which a recursive parser could run out of stack.
    const std::pair<std::size_t, bool> depths[] = {{100, true}, {101, false}, {100000, false}};
    for (const auto& [depth, stored] : depths) {
        const std::string key = "k" + std::to_string(depth);
        const Reply reply = call(
            "recovery_put", raw("x", {{"x-key", key},
                                      {"x-meta", test::encode_uri_component(nested_arrays(depth))}}));
        if (stored) {
            EXPECT_EQ(json_of(reply), nullptr);
        } else {
            EXPECT_EQ(failure_of(reply), refused) << depth;
            // The sheet must be absent too: the meta is checked before anything is stored under
            // the key.
            EXPECT_FALSE(exists(data() + "/recovery/" + recovery_stem(key) + ".qib")) << depth;
        }
    }
}

TEST_F(DataFolder, ARecoverySheetThatIsNoOrdinaryFileIsRefused) {
    put("k", {{"key", "k"}}, "sheet");
    const std::string sheet = data() + "/recovery/" + recovery_stem("k") + ".qib";
    ::unlink(sheet.c_str());
    // mkfifo fails on an existing name, hence the unlink before it. The JSON half of the entry
    // stays in place.
    ASSERT_EQ(::mkfifo(sheet.c_str(), 0600), 0);
    EXPECT_EQ(failure_of(call("recovery_get", args({{"key", "k"}}))),
              "Quib Ruvo only opens ordinary files, not pipes or devices.");
}

TEST_F(DataFolder, UnusableDataFolder) {
    write_file_text(config / "blocker", "");
    // Overrides the fixture's setting for this test. The variable now names a regular file, so no
    // folder can be made or opened beneath it.
    test::ScopedEnv blocked("XDG_CONFIG_HOME", config / "blocker");
    const std::string a = sheet("a.qib");
    // Only reading the recent list treats the failure as empty; adding to it and the recovery
    // commands report the system's error.
    EXPECT_EQ(json_of(call("recent_list", args({}))), Json::array());
    EXPECT_EQ(failure_of(call("recent_add", args({{"path", a}}))), "Not a directory (os error 20)");
    EXPECT_EQ(failure_of(call("recovery_list", args({}))), "Not a directory (os error 20)");
    EXPECT_EQ(failure_of(call("recovery_drop", args({{"key", "k"}}))),
              "Not a directory (os error 20)");
}

TEST_F(DataFolder, RecoveryRoundTrip) {
    const std::string path = sheet("draft.qib");
    // Includes a field named "future" with an array value: the meta is stored and returned whole,
    // whatever fields it has.
    const Json meta = {{"key", "tab-1"},     {"name", "draft.qib"}, {"path", path},
                       {"openedHash", "ab"}, {"isNew", false},      {"savedAt", 1767225600000},
                       {"future", {1, 2}}};
    // The length 6 is given because the bytes contain a zero, where a plain C string would end
    // after four.
    EXPECT_EQ(json_of(put("tab-1", meta, std::string("PK\x03\x04\0\xff", 6))), nullptr);
    const std::string stem = data() + "/recovery/" + recovery_stem("tab-1");
    EXPECT_EQ(recovery_stem("tab-1").size(), 24u);
    EXPECT_EQ(read_file_text(stem + ".json"), meta.dump());
    struct stat st {};
    ::stat(data().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // copies of sheets stay private

    EXPECT_EQ(json_of(call("recovery_list", args({}))), Json::array({meta}));
    EXPECT_EQ(bytes_of(call("recovery_get", args({{"key", "tab-1"}}))),
              std::string("PK\x03\x04\0\xff", 6));

    // A newer copy replaces the older one.
    put("tab-1", meta, "newer");
    EXPECT_EQ(bytes_of(call("recovery_get", args({{"key", "tab-1"}}))), "newer");

    EXPECT_EQ(json_of(call("recovery_drop", args({{"key", "tab-1"}}))), nullptr);
    EXPECT_EQ(json_of(call("recovery_list", args({}))), Json::array());
    // Dropping a key that is already gone succeeds, so a caller may repeat the call; getting it is
    // an error.
    EXPECT_EQ(json_of(call("recovery_drop", args({{"key", "tab-1"}}))), nullptr);
    EXPECT_EQ(failure_of(call("recovery_get", args({{"key", "tab-1"}}))),
              "No such file or directory (os error 2)");
}

TEST_F(DataFolder, RecoveryPutChecksItsInputsBeforeWriting) {
    const std::string stranger = sheet("stranger.qib", false);
    EXPECT_EQ(failure_of(put("k", {{"path", stranger}}, "x")),
              "Quib Ruvo was not given that file.");
    EXPECT_EQ(failure_of(put("k", {{"path", "relative.qib"}}, "x")),
              "Quib Ruvo only opens a file by its full path.");
    EXPECT_EQ(failure_of(call("recovery_put", raw("x", {{"x-meta", "{}"}}))), "missing x-key");
    EXPECT_EQ(failure_of(call("recovery_put", raw("x", {{"x-key", "k"}}))), "missing x-meta");
    // "%7B" decodes to "{", so the parser meets the end of input at column 2. The header is
    // therefore decoded before it is parsed.
    EXPECT_EQ(failure_of(call("recovery_put", raw("x", {{"x-key", "k"}, {"x-meta", "%7B"}}))),
              "parse error at line 1, column 2: syntax error while parsing object key - unexpected "
              "end of input; expected string literal");
    // Both headers are present, so the refusal is about the body alone, which is JSON here and not
    // raw bytes.
    Request json_body = args({{"bytes", "x"}});
    json_body.headers = {{"x-key", "k"}, {"x-meta", "null"}};
    EXPECT_EQ(failure_of(call("recovery_put", json_body)), "expected the file's bytes");
    // One check covers the refused calls above, as those that give a key all use "k".
    EXPECT_FALSE(exists(data() + "/recovery/" + recovery_stem("k") + ".qib"));
}

TEST_F(DataFolder, RecoveryListGrantsValidPathsAndSkipsWhatItCannotRead) {
    const std::string path = sheet("a.qib");
    put("new-sheet", {{"key", "new-sheet"}, {"path", nullptr}, {"isNew", true}}, "n");
    put("saved", {{"key", "saved"}, {"path", path}}, "s");
    const std::string folder = data() + "/recovery/";
    write_file_text(folder + "junk.json", "{not json");
    write_file_text(folder + "notes.txt", "{}");
    write_file_text(folder + "upper.JSON", "{}");
    write_file_text(folder + "odd.json", R"({"path":"relative.qib"})");
    write_file_text(folder + "lonely.json", R"({"key":"lonely"})");  // no sheet file

    ShellFixture later_run;
    Shell& later = later_run.shell;
    const CommandTable& later_table = later_run.table;
    const Json listed = json_of(later_table.call("recovery_list", args({})));
    // The two stored entries plus odd.json and lonely.json. junk.json does not parse, and
    // notes.txt and upper.JSON lack the exact ".json" ending.
    EXPECT_EQ(listed.size(), 4u);
    for (const Json& want : {Json({{"key", "new-sheet"}, {"path", nullptr}, {"isNew", true}}),
                             Json({{"key", "saved"}, {"path", path}}),
                             Json({{"path", "relative.qib"}}), Json({{"key", "lonely"}})})
        EXPECT_NE(std::find(listed.begin(), listed.end(), want), listed.end()) << want.dump();
    EXPECT_TRUE(later.granted.contains(path));
    // An entry whose path breaks the rule is still listed, but earns no grant.
    EXPECT_FALSE(later.granted.contains("relative.qib"));
    EXPECT_EQ(failure_of(later_table.call("recovery_get", args({{"key", "lonely"}}))),
              "No such file or directory (os error 2)");
}

TEST_F(DataFolder, AFailedRecoveryWriteLeavesThePreviousCopy) {
    const Json meta = {{"key", "k"}, {"path", nullptr}};
    put("k", meta, "previous copy");
    std::string failure;
    // 100000 bytes against a limit of 4096 makes the write fail part-way. The failure text is
    // captured and compared afterwards, once the limit no longer applies to the work.
    with_file_size_limit(4096,
                         [&] { failure = failure_of(put("k", meta, std::string(100000, 'n'))); });
    EXPECT_EQ(failure, "File too large (os error 27)");
    EXPECT_EQ(bytes_of(call("recovery_get", args({{"key", "k"}}))), "previous copy");
    // The partial file under the ".ruvo-saving" name must be gone as well, not just the previous
    // copy intact.
    EXPECT_FALSE(exists(data() + "/recovery/" + recovery_stem("k") + ".qib.ruvo-saving"));
}

}  // namespace
}  // namespace ruvo
