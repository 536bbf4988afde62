// The file commands on real files: grants, reading, hashing, saving, dialogs, links.
#include "shell/src/file_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "shell/src/page_path.h"
#include "shell/src/sha256.h"
#include "shell/src/shell_commands.h"
#include "shell/tests/posix_support.h"

namespace ruvo {
namespace {

using namespace test;

// GoogleTest builds a new fixture for each test, so each one works in its own temporary folder.
class FileCommands : public ::testing::Test, public ShellFixture {
  protected:
    // The file is written before its path is granted, and the returned path is the native one,
    // which a test can hand to the file system and to a command alike.
    std::string granted_sheet(std::string_view name, std::string_view bytes) {
        const std::string path = dir / name;
        write_file_text(path, bytes);
        shell.granted.grant(path);
        return path;
    }

    // The path travels percent-encoded in a header because the body is taken up by the file's
    // bytes.
    Reply save(const std::string& path, std::string_view bytes) {
        return call("write_file", raw(bytes, {{"x-path", test::encode_uri_component(path)}}));
    }

    TempDir dir;
};

// The last three rows name a path that breaks the rule, and the answer tells of the rule though
// none of those texts was granted: the path's form is judged before the grant. The second and
// third would lead to the granted sheet if they were resolved, so the refusal rests on the text of
// the path.
TEST_F(FileCommands, EveryFileCommandRefusesWhatWasNotGivenOrBreaksTheRule) {
    const std::string given = granted_sheet("given.qib", "x");
    const std::string other = dir / "other.qib";
    write_file_text(other, "y");
    const std::pair<std::string, std::string> paths[] = {
        {other, "Quib Ruvo was not given that file."},
        {"given.qib", "Quib Ruvo only opens a file by its full path."},
        {dir / "sub/../given.qib", "Quib Ruvo only opens a file by its full path."},
        {dir / "given.txt", "Quib Ruvo only opens .qib and .nalu files."},
    };
    for (const auto& [path, text] : paths) {
        EXPECT_EQ(failure_of(call("read_file", args({{"path", path}}))), text) << path;
        EXPECT_EQ(failure_of(call("file_hash", args({{"path", path}}))), text) << path;
        EXPECT_EQ(failure_of(save(path, "new")), text) << path;
    }
    // A refusal must come before anything is written, and it must leave the grant of the other
    // sheet working.
    EXPECT_EQ(read_file_text(other), "y");
    EXPECT_EQ(bytes_of(call("read_file", args({{"path", given}}))), "x");
}

// The length 7 is passed because a string made from the literal alone would stop at the NUL and
// hold only "abc".
TEST_F(FileCommands, ReadAndHash) {
    const std::string path = granted_sheet("a.qib", std::string("abc\0def", 7));
    EXPECT_EQ(bytes_of(call("read_file", args({{"path", path}}))), std::string("abc\0def", 7));
    EXPECT_EQ(json_of(call("file_hash", args({{"path", path}}))),
              sha256_hex(std::string("abc\0def", 7)));

    // An empty file is still a file: it has the hash of no bytes, not the null that stands for a
    // missing one.
    const std::string empty = granted_sheet("empty.qib", "");
    EXPECT_EQ(json_of(call("file_hash", args({{"path", empty}}))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    ::unlink(path.c_str());
    // The same missing file gives two kinds of answer: null from file_hash, which is a normal
    // reply, and a failure with the system's text from read_file.
    EXPECT_EQ(json_of(call("file_hash", args({{"path", path}}))), nullptr);
    EXPECT_EQ(failure_of(call("read_file", args({{"path", path}}))),
              "No such file or directory (os error 2)");

    // A missing folder on the way counts as a missing file too.
    const std::string in_missing_folder = dir / "gone/b.qib";
    shell.granted.grant(in_missing_folder);
    EXPECT_EQ(json_of(call("file_hash", args({{"path", in_missing_folder}}))), nullptr);

    // A folder exists, so it must not pass for a missing file: here file_hash fails instead of
    // answering null.
    const std::string folder = dir / "folder.qib";
    ::mkdir(folder.c_str(), 0755);
    shell.granted.grant(folder);
    EXPECT_EQ(failure_of(call("file_hash", args({{"path", folder}}))),
              "Is a directory (os error 21)");
}

// Covers three ways to a grant: a drop, the open dialog and the save dialog. The first two leave
// out what is not a full sheet path, while the save dialog completes the name instead.
TEST_F(FileCommands, DropsAndDialogsGrantOnlySheetPaths) {
    const std::string a = dir / "a.qib", b = dir / "b.NALU", pic = dir / "p.png";
    grant_drop(shell, {a, pic, "relative.qib", b});
    // The answer keeps the order of the page's list, hence b before a. The picture falls out by
    // its ending and the sheet that was not dropped for want of a grant; ".NALU" shows that letter
    // case in the ending does not matter.
    EXPECT_EQ(json_of(call("grant_dropped", args({{"paths", {pic, b, dir / "never.qib", a}}}))),
              Json({b, a}));
    // An argument of the wrong type gives an empty list, not a failure.
    EXPECT_EQ(json_of(call("grant_dropped", args({{"paths", "not a list"}}))), Json::array());

    EXPECT_EQ(grant_opened(shell, {dir / "c.qib", dir / "d.txt"}), Json({dir / "c.qib"}));
    EXPECT_TRUE(shell.granted.contains(dir / "c.qib"));

    // No path stands for a dialog closed without an answer, and the page gets null.
    EXPECT_EQ(grant_save_target(shell, std::nullopt), nullptr);
    // The ending is added, not exchanged: "notes.txt" becomes "notes.txt.qib", while "keep.nalu"
    // already has a sheet's ending and stays as it is.
    EXPECT_EQ(grant_save_target(shell, dir / "notes.txt"), dir / "notes.txt.qib");
    EXPECT_EQ(grant_save_target(shell, dir / "notes"), dir / "notes.qib");
    EXPECT_EQ(grant_save_target(shell, dir / "keep.nalu"), dir / "keep.nalu");
    // The grant is for the completed name, the one a later save will use.
    EXPECT_TRUE(shell.granted.contains(dir / "notes.txt.qib"));
}

TEST_F(FileCommands, ANameThatIsNotUtf8IsTheVeryFileDroppedReadSavedAndKept) {
    // The person's Latin-1 name, and another user's file under the name it would be
    // "repaired" to.
    const std::string mine = dir / "\xFF" "old.qib", planted = dir / "\xEF\xBF\xBD" "old.qib";
    // Both files exist with different bytes, so a command that took the wrong name would show it
    // by its result and not by an error.
    write_file_text(mine, "mine");
    write_file_text(planted, "planted");
    // The page gets the path in the form path_to_page gives, and the calls below send that text
    // back to reach the same bytes on disk.
    const std::vector<std::string> told = grant_drop(shell, {mine});
    ASSERT_EQ(told, std::vector<std::string>{path_to_page(mine)});
    // The planted path goes along in the same request and must drop out, since only the other file
    // was dropped.
    EXPECT_EQ(json_of(call("grant_dropped", args({{"paths", {told[0], planted}}}))), Json(told));
    EXPECT_EQ(failure_of(call("read_file", args({{"path", planted}}))),
              "Quib Ruvo was not given that file.");
    EXPECT_EQ(bytes_of(call("read_file", args({{"path", told[0]}}))), "mine");
    EXPECT_EQ(json_of(call("file_hash", args({{"path", told[0]}}))), sha256_hex("mine"));
    EXPECT_EQ(json_of(save(told[0], "new")), Json({{"status", "ok"}}));
    EXPECT_EQ(read_file_text(mine), "new");
    EXPECT_EQ(read_file_text(planted), "planted");

    // A refused rename names the copy it kept in the same form.
    std::filesystem::remove(mine);
    ::mkdir(mine.c_str(), 0755);
    // The folder now standing under the sheet's name makes the rename fail after the copy is
    // written, so the answer has a "kept" path to check.
    const Json refused = json_of(save(told[0], "newer"));
    EXPECT_EQ(refused["status"], "refused");
    EXPECT_EQ(refused["kept"], path_to_page(mine + ".ruvo-saving"));
    (void)refused.dump();  // the answer crosses to the page as JSON text
    EXPECT_EQ(read_file_text(mine + ".ruvo-saving"), "newer");

    const std::string other = dir / "\xE9t\xE9.qib";
    EXPECT_EQ(grant_opened(shell, {other}), Json({path_to_page(other)}));
    EXPECT_EQ(grant_save_target(shell, dir / "\xE9t\xE9"), path_to_page(dir / "\xE9t\xE9.qib"));
    EXPECT_TRUE(shell.granted.contains(other));
    // The grant holds for the exact bytes: the name with U+FFFD in place of each bad byte stays
    // without one.
    EXPECT_FALSE(shell.granted.contains(dir / "\xEF\xBF\xBDt\xEF\xBF\xBD.qib"));
}

// The name holds a percent sign, a hash, a space and letters beyond ASCII, so it arrives whole
// only if the header is encoded and decoded exactly once: "100%" travels as "100%25".
TEST_F(FileCommands, SaveReplacesTheFileAndLeavesNoCopy) {
    const std::string path = granted_sheet("100% #1 \xC3\xA9t\xC3\xA9.qib", "old");
    EXPECT_EQ(json_of(save(path, "new bytes")), Json({{"status", "ok"}}));
    EXPECT_EQ(read_file_text(path), "new bytes");
    EXPECT_FALSE(exists(path + ".ruvo-saving"));

    // Granted but not yet on disk: a save creates the file as well as replacing one.
    const std::string fresh = dir / "fresh.qib";
    shell.granted.grant(fresh);
    EXPECT_EQ(json_of(save(fresh, "first")), Json({{"status", "ok"}}));
    EXPECT_EQ(read_file_text(fresh), "first");
}

// A malformed call is a failure, unlike a save the system refuses, which is a normal reply with
// the status "refused".
TEST_F(FileCommands, SaveFailsOnlyForTheCallItself) {
    const std::string path = granted_sheet("a.qib", "old");
    EXPECT_EQ(failure_of(call("write_file", raw("x", {}))), "missing x-path");
    // The path here is valid and granted, so the JSON body is the only thing left to object to.
    Request json_body = args({{"bytes", {1, 2, 3}}});
    json_body.headers["x-path"] = test::encode_uri_component(path);
    EXPECT_EQ(failure_of(call("write_file", json_body)), "expected the file's bytes");
    EXPECT_EQ(read_file_text(path), "old");
}

TEST_F(FileCommands, RefusedRenameKeepsTheCopyAndTheTarget) {
    // A folder stands where the sheet should go: the rename is refused.
    const std::string path = dir / "taken.qib";
    ::mkdir(path.c_str(), 0755);
    // The file inside shows whether the refused save disturbed what stood in its way.
    write_file_text(path + "/inside", "mine");
    shell.granted.grant(path);
    const Json answer = json_of(save(path, "new bytes"));
    EXPECT_EQ(answer["status"], "refused");
    EXPECT_EQ(answer["message"], "Is a directory (os error 21)");
    // The "kept" path tells where the unsaved bytes lie, since the target did not take them.
    EXPECT_EQ(answer["kept"], path + ".ruvo-saving");
    EXPECT_EQ(read_file_text(path + ".ruvo-saving"), "new bytes");
    EXPECT_EQ(read_file_text(path + "/inside"), "mine");

    // Once the way is clear, the next save reuses the name and leaves no copy.
    std::filesystem::remove_all(path);
    // The copy left by the refused save is still there, so this save also has to get past its own
    // leftover.
    EXPECT_EQ(json_of(save(path, "again")), Json({{"status", "ok"}}));
    EXPECT_EQ(read_file_text(path), "again");
    EXPECT_FALSE(exists(path + ".ruvo-saving"));
}

// A save makes its copy beside the sheet and then renames it, so a folder without write permission
// stops it at the first step, even though the sheet itself could be written.
TEST_F(FileCommands, ReadOnlyFolderRefusesWithoutACopy) {
    const std::string folder = dir / "locked";
    ::mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/a.qib";
    write_file_text(path, "old");
    shell.granted.grant(path);
    Json answer;
    if (::geteuid() == 0) {
        // Root writes anywhere; the same save as an ordinary user shows the refusal.
        ASSERT_EQ(::chown(folder.c_str(), test::nobody_uid(), test::nobody_uid()), 0);
        // The other user must be able to pass through the outer folder; otherwise the refusal
        // could come from there and not from the locked one.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ::chmod(folder.c_str(), 0555);
        // The callback sums up its checks as a number, 0 for the expected refusal and 1 for
        // anything else, and the expectation is made on that number here.
        const int status = test::run_as_nobody([&] {
            const Json got = std::get<Json>(table.call(
                "write_file", raw("new", {{"x-path", test::encode_uri_component(path)}})));
            // No copy was made, so the answer must not name one.
            const bool refused = got["status"] == "refused" &&
                                 got["message"] == "Permission denied (os error 13)" &&
                                 !got.contains("kept");
            return refused ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
    } else {
        ::chmod(folder.c_str(), 0555);
        answer = json_of(save(path, "new"));
        EXPECT_EQ(answer,
                  Json({{"status", "refused"}, {"message", "Permission denied (os error 13)"}}));
    }
    EXPECT_EQ(read_file_text(path), "old");
    EXPECT_FALSE(exists(path + ".ruvo-saving"));
}

// The 100000 bytes run past the 4096 allowed, so the write breaks off inside the copy, before the
// rename. The target is untouched up to then, and the incomplete copy is removed.
TEST_F(FileCommands, WriteThatFailsPartWayLeavesTheTargetAndNoCopy) {
    const std::string path = granted_sheet("a.qib", "old bytes");
    Json answer;
    // The answer is only stored inside the limit and compared after it.
    with_file_size_limit(4096, [&] { answer = json_of(save(path, std::string(100000, 'n'))); });

    // Comparing the whole object also shows that there is no "kept" entry, unlike after a refused
    // rename, where the copy is complete.
    EXPECT_EQ(answer, Json({{"status", "refused"}, {"message", "File too large (os error 27)"}}));
    EXPECT_EQ(read_file_text(path), "old bytes");
    EXPECT_FALSE(exists(path + ".ruvo-saving"));
}

TEST_F(FileCommands, SaveKeepsPermissionBitsAndNoOthers) {
    // The mask is fixed so that the results do not depend on who runs the test. With 022 a plain
    // creation would turn 0664 into 0644, so the row that expects 0664 shows that the old file's
    // bits are set on purpose.
    const mode_t old_mask = ::umask(022);
    // Set-user-id, set-group-id and sticky bits are dropped: a sheet is no program, and
    // the saved file may have another owner or group than the one it replaces.
    const std::pair<mode_t, mode_t> modes[] = {
        {0600, 0600}, {0640, 0640}, {0664, 0664}, {0444, 0444},
        {04755, 0755}, {02775, 0775}, {06777, 0777}, {01644, 0644},
    };
    // The name carries the mode in decimal, 04755 giving "m2541.qib", which is enough to keep the
    // files apart. The 0444 row shows that a read-only sheet can still be replaced, as a rename
    // asks for permission on the folder and not on the file.
    for (const auto& [before, after] : modes) {
        const std::string path = granted_sheet("m" + std::to_string(before) + ".qib", "old");
        ASSERT_EQ(::chmod(path.c_str(), before), 0);
        EXPECT_EQ(json_of(save(path, "new")), Json({{"status", "ok"}}));
        struct stat st {};
        ::stat(path.c_str(), &st);
        // The mask 07777 removes the file type and keeps the special bits, so a set-user-id bit
        // left over would show.
        EXPECT_EQ(st.st_mode & 07777, after) << std::oct << before;
    }
    const std::string fresh = dir / "fresh.qib";
    shell.granted.grant(fresh);
    save(fresh, "new");
    struct stat st {};
    ::stat(fresh.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);  // a new file as the umask makes it
    ::umask(old_mask);
}

TEST_F(FileCommands, SaveKeepsTheGroupOrGivesNoOtherGroupAccess) {
    // A group other than the one this process makes files in, that it may give.
    gid_t other = ::getegid();
    // Root may give a file any group; an ordinary user may give only a group it belongs to, so one
    // is looked for among its own.
    if (::geteuid() == 0) {
        other = test::nobody_uid();  // nogroup, as test::run_as_nobody takes it
    } else {
        gid_t groups[64];
        // With more than 64 groups the call returns -1, the loop does not run, and the test is
        // skipped below.
        const int n = ::getgroups(64, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] != ::getegid()) other = groups[i];
    }
    if (other == ::getegid()) GTEST_SKIP() << "no second group to give a sheet";
    const std::string shared = granted_sheet("shared.qib", "old");
    // An owner of -1 tells chown to leave the owner alone and change the group only.
    ASSERT_EQ(::chown(shared.c_str(), static_cast<uid_t>(-1), other), 0);
    ::chmod(shared.c_str(), 0640);
    EXPECT_EQ(json_of(save(shared, "new")), Json({{"status", "ok"}}));
    struct stat st {};
    ::stat(shared.c_str(), &st);
    EXPECT_EQ(st.st_gid, other);  // the group that could read it still can, and no other
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    if (::geteuid() != 0) return;
    // Saved by someone who may not give the sheet its group: no group may read it now.
    const std::string folder = dir / "theirs";
    ::mkdir(folder.c_str(), 0755);
    ASSERT_EQ(::chown(folder.c_str(), test::nobody_uid(), test::nobody_uid()), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string path = folder + "/a.qib";
    // Root makes the sheet inside a folder the other user owns. That user may replace the file
    // through the folder but may not give the new one root's group.
    write_file_text(path, "old");
    ::chmod(path.c_str(), 0640);  // root's group
    shell.granted.grant(path);
    const auto saved_as_nobody = [&] {
        const Reply reply =
            table.call("write_file", raw("new", {{"x-path", encode_uri_component(path)}}));
        return std::get<Json>(reply)["status"] == "ok" ? 0 : 1;
    };
    EXPECT_EQ(test::run_as_nobody(saved_as_nobody), 0);
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_gid, test::nobody_uid());
    // The new file falls into the saver's own group, so 0640 would open it to people who could not
    // read it before. The group bits go, and 0600 is left.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A rename onto the link's own name would replace the link by a file and leave the real sheet old,
// so the save has to work on the file the link leads to.
TEST_F(FileCommands, SavingThroughASymbolicLinkKeepsTheLink) {
    const std::string real_folder = dir / "real";
    const std::string link_folder = dir / "links";
    ::mkdir(real_folder.c_str(), 0755);
    ::mkdir(link_folder.c_str(), 0755);
    write_file_text(real_folder + "/sheet.qib", "old");
    const std::string link = link_folder + "/sheet.qib";
    // The target is relative and counts from the link's folder, not from the folder the test runs
    // in.
    ASSERT_EQ(::symlink("../real/sheet.qib", link.c_str()), 0);
    shell.granted.grant(link);

    EXPECT_EQ(json_of(save(link, "new")), Json({{"status", "ok"}}));
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the sheet.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file_text(real_folder + "/sheet.qib"), "new");

    // When the rename is refused, the copy lies beside the file the link names.
    const std::string blocked = link_folder + "/blocked.qib";
    ::mkdir((real_folder + "/blocked.qib").c_str(), 0755);
    ASSERT_EQ(::symlink("../real/blocked.qib", blocked.c_str()), 0);
    shell.granted.grant(blocked);
    // The answer joins the link's folder with the link's text as written, so the ".." stays in the
    // path.
    EXPECT_EQ(json_of(save(blocked, "new"))["kept"],
              link_folder + "/../real/blocked.qib.ruvo-saving");
}

// The copy's name can be foreseen from the sheet's, so a link may already stand there. Opened for
// writing in the plain way, it would lead the new bytes into "victim".
TEST_F(FileCommands, ASavingCopyNamePlantedAsALinkIsNeverWrittenThrough) {
    const std::string path = granted_sheet("a.qib", "old");
    const std::string victim = dir / "victim";
    write_file_text(victim, "precious");
    ASSERT_EQ(::symlink(victim.c_str(), (path + ".ruvo-saving").c_str()), 0);
    EXPECT_EQ(json_of(save(path, "new")), Json({{"status", "ok"}}));
    EXPECT_EQ(read_file_text(victim), "precious");
    EXPECT_EQ(read_file_text(path), "new");
}

const std::string untrusted_link =
    "Quib Ruvo did not follow a link to this file: someone else could have put it there.";

// The grant is given while an ordinary file stands at the path and the link comes afterwards, so a
// grant alone cannot settle whether to follow it. The rows differ in who may write to the folder
// in the end, and that decides the outcome.
TEST_F(FileCommands, ALinkAnotherUserPutInTheSheetsPlaceIsNeverFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user can only be made as root";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string keys = dir / "authorized_keys";  // the person's file to be turned onto
    write_file_text(keys, "precious");
    const std::string own = dir / "own.qib";
    write_file_text(own, "mine");
    struct Case {
        mode_t folder;  // the shared folder's mode once the link is in place
        bool followed;
    };
    const Case cases[] = {
        {01777, false},  // a sticky folder anyone may write to, as /tmp
        {0777, false},   // a folder anyone may write to
        {0755, true},    // the person's folder, which no one else can write to now
    };
    // The folder's name has the mode in decimal, so the three are "shared1023", "shared511" and
    // "shared493".
    for (const auto& [mode, followed] : cases) {
        const std::string folder = dir / ("shared" + std::to_string(mode));
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        // The umask trims the mode given to mkdir, so the full 0777 has to be set again.
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        const std::string sheet = folder + "/evil.qib";
        // Where the link may be followed it leads to a sheet that can be read and saved; elsewhere
        // it leads to the file that must stay as it is.
        const std::string pointed = followed ? own : keys;
        // The other user shares a sheet, and once the person has it open, swaps it for
        // a link.
        ASSERT_EQ(test::run_as_nobody([&] {
                      UniqueFd fd(::open(sheet.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
                      return fd && ::write(fd.get(), "shared", 6) == 6 ? 0 : 1;
                  }),
                  0);
        shell.granted.grant(sheet);
        ASSERT_EQ(test::run_as_nobody([&] {
                      // Both calls return 0 on success, so the result is 0 only if the sheet was
                      // removed and the link made.
                      return ::unlink(sheet.c_str()) || ::symlink(pointed.c_str(), sheet.c_str());
                  }),
                  0);
        // The final mode comes after the swap, because in a 0755 folder the other user could not
        // have put the link there.
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);

        if (followed) {
            EXPECT_EQ(bytes_of(call("read_file", args({{"path", sheet}}))), "mine");
            EXPECT_EQ(json_of(save(sheet, "new")), Json({{"status", "ok"}}));
            EXPECT_EQ(read_file_text(own), "new");
            // The save went through to the pointed file, and the link still stands with its old
            // target.
            EXPECT_EQ(std::filesystem::read_symlink(sheet).string(), own);
            continue;
        }
        EXPECT_EQ(failure_of(call("read_file", args({{"path", sheet}}))), untrusted_link) << mode;
        EXPECT_EQ(failure_of(call("file_hash", args({{"path", sheet}}))), untrusted_link) << mode;
        // The save replaces the link itself, as the rename does.
        EXPECT_EQ(json_of(save(sheet, "new")), Json({{"status", "ok"}})) << mode;
        EXPECT_EQ(read_file_text(keys), "precious") << mode;
        struct stat st {};
        ASSERT_EQ(::lstat(sheet.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << mode;
        // The file in the link's place is a new one made by the saving process, which is root
        // here, and not one owned by the other user.
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(read_file_text(sheet), "new");
    }
}

// Here the link is not the sheet but a folder on the way to it, so the last part of the path looks
// like an ordinary file and the check has to cover the parts before it.
TEST_F(FileCommands, AFolderAnotherUserSwappedForALinkIsNeverFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user can only be made as root";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string shared = dir / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const std::string project = shared + "/project";
    // Others cannot write inside this folder, but its parent is open to anyone, and permission on
    // the parent is what renaming it takes.
    ASSERT_EQ(::mkdir(project.c_str(), 0755), 0);
    const std::string sheet = project + "/evil.qib";
    write_file_text(sheet, "old");
    shell.granted.grant(sheet);
    // The person's other folder, holding a sheet of the same name.
    const std::string elsewhere = dir / "private";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    write_file_text(elsewhere + "/evil.qib", "precious");

    ASSERT_EQ(test::run_as_nobody([&] {
                  return ::rename(project.c_str(), (shared + "/moved").c_str()) ||
                         ::symlink(elsewhere.c_str(), project.c_str());
              }),
              0);
    EXPECT_EQ(failure_of(call("read_file", args({{"path", sheet}}))), untrusted_link);
    EXPECT_EQ(failure_of(call("file_hash", args({{"path", sheet}}))), untrusted_link);
    // Replacing the last name, as a save does with a link in the sheet's own place, would land in
    // the other folder here, so the save is refused outright.
    EXPECT_EQ(json_of(save(sheet, "new")),
              Json({{"status", "refused"}, {"message", untrusted_link}}));
    EXPECT_EQ(read_file_text(elsewhere + "/evil.qib"), "precious");
    // The copy is made in the sheet's folder, so one found here would mean the swapped link was
    // followed before the refusal.
    EXPECT_FALSE(exists(elsewhere + "/evil.qib.ruvo-saving"));
}

TEST_F(FileCommands, OnlyOrdinaryFilesAreReadAndNonePastTheSheetLimit) {
    // Each of these would hold the command thread for good, or until memory ran out.
    const std::string pipe = dir / "pipe.qib";
    // Opening a pipe to read waits for a writer by default, and none comes here, so a plain open
    // would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string zeros = dir / "zeros.qib";  // the person's own link
    ASSERT_EQ(::symlink("/dev/zero", zeros.c_str()), 0);
    const std::string over = dir / "over.qib", sparse = dir / "sparse.qib";
    write_file_text(over, "");
    write_file_text(sparse, "");
    // Past what the page could open: 1 GiB of parts and 64 MiB for the package's lists.
    ASSERT_EQ(::truncate(over.c_str(), (1LL << 30) + (64LL << 20) + 1), 0);
    // truncate sets the length without filling the file, so a tebibyte costs almost no disk space,
    // and the refusal has to come from the length.
    ASSERT_EQ(::truncate(sparse.c_str(), 1LL << 40), 0);
    const std::string not_ordinary = "Quib Ruvo only opens ordinary files, not pipes or devices.";
    const std::string too_large =
        "This file is too large, or claims to be, for Quib Ruvo to open safely.";
    const std::pair<std::string, std::string> cases[] = {
        {pipe, not_ordinary}, {zeros, not_ordinary}, {over, too_large}, {sparse, too_large}};
    for (const auto& [path, text] : cases) {
        shell.granted.grant(path);
        EXPECT_EQ(failure_of(call("read_file", args({{"path", path}}))), text) << path;
        EXPECT_EQ(failure_of(call("file_hash", args({{"path", path}}))), text) << path;
    }
    // Nor is one replaced by a save: the device may be reached through a link.
    for (const std::string& path : {pipe, zeros})
        EXPECT_EQ(json_of(save(path, "new")),
                  Json({{"status", "refused"}, {"message", not_ordinary}}));
    struct stat st {};
    // lstat shows the pipe was not renamed over; the stat below names the device itself, which the
    // link led to.
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::stat("/dev/zero", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The usual ending ".ruvo-saving" adds 12 bytes, and 255 + 12 = 267 is more than a name may have,
// so a copy named the usual way could not be created.
TEST_F(FileCommands, ASheetWhoseNameIsAsLongAsAFolderAllowsStillSaves) {
    // 255 bytes, the longest name a folder holds: its saving copy's name is shortened.
    const std::string name = std::string(246, 'n') + "\xC3\xA9t\xC3\xA9" + ".qib";
    ASSERT_EQ(name.size(), 255u);
    const std::string path = granted_sheet(name, "old");
    EXPECT_EQ(json_of(save(path, "new")), Json({{"status", "ok"}}));
    EXPECT_EQ(read_file_text(path), "new");
    // The shortened name is not known here, so the entries are counted: one means that only the
    // sheet is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(FileCommands, OpenLinkStartsTheOpenerOnlyForWebAndMail) {
    const std::string record = dir / "opened";
    const std::string opener = dir / "opener";
    // The script writes each argument followed by "|" and moves the finished record into place, so
    // the waiting loop cannot see it half written.
    write_file_text(opener, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + record + ".tmp\"\nmv \"" +
                                record + ".tmp\" \"" + record + "\"\n");
    ::chmod(opener.c_str(), 0755);
    shell.link_opener = opener;

    // The list includes a web link with a space in front and an empty text: the link must begin
    // with an accepted scheme, and nothing is trimmed first.
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", " https://x", ""})
        EXPECT_EQ(failure_of(call("open_link", args({{"url", url}}))),
                  "Quib Ruvo opens only web and mail links.")
            << url;
    EXPECT_FALSE(exists(record));

    // Capitals in the scheme are accepted, and the shell characters must arrive as plain text,
    // which they do only if no shell reads the link.
    const std::string url = "HTTPS://Example.com/A b;$(touch x)";
    EXPECT_EQ(json_of(call("open_link", args({{"url", url}}))), nullptr);
    // The command answers without waiting for the opener to finish, so the record is polled for up
    // to 200 times 10 ms, about two seconds.
    for (int i = 0; i < 200 && !exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A single "|" at the end shows that the link arrived as one argument, its space included.
    EXPECT_EQ(read_file_text(record), url + "|");

    // The link passes the scheme check this time, so the failure comes from starting the program
    // and reaches the caller as the system's text.
    shell.link_opener = dir / "no-such-opener";
    EXPECT_EQ(failure_of(call("open_link", args({{"url", "mailto:ann@example.com"}}))),
              "No such file or directory (os error 2)");
}

TEST_F(FileCommands, TheLinkOpenerInheritsNoOpenFiles) {
    // A file the editor holds open without close-on-exec (a library's, say) must not
    // stay open in the browser the opener starts, for as long as that browser runs.
    const std::string held = dir / "held.qib";
    write_file_text(held, "x");
    // Opened without O_CLOEXEC, so the descriptor would live on in a started program unless the
    // command sees to it.
    UniqueFd fd(::open(held.c_str(), O_RDONLY));
    ASSERT_TRUE(fd);
    const std::string record = dir / "fds";
    const std::string opener = dir / "opener";
    // The script lists its own descriptors through /proc and writes where each one leads, so an
    // inherited file would show by its path.
    write_file_text(opener, "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > \"" +
                                record + ".tmp\"\nmv \"" + record + ".tmp\" \"" + record + "\"\n");
    ::chmod(opener.c_str(), 0755);
    shell.link_opener = opener;
    EXPECT_EQ(json_of(call("open_link", args({{"url", "https://example.com"}}))), nullptr);
    for (int i = 0; i < 200 && !exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string open_files = read_file_text(record);
    // An empty record would pass the next check without proving anything, so it has to hold
    // something first.
    EXPECT_NE(open_files, "");
    EXPECT_EQ(open_files.find(held), std::string::npos) << open_files;
}

}  // namespace
}  // namespace ruvo
