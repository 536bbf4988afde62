// The setup payload here: the engine unpacked into a private folder, proved by its
// fingerprint, kept when already good, and started as the very file proved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "setup/shell/src/payload.h"
#include "setup/shell/src/setup_process.h"
#include "setup/tests/setup_test_support.h"
#include "shell/src/sha256.h"

namespace ruvo::setup {
namespace {

using namespace std::string_literals;
using test::Sandbox;

// Takes small setup files through the steps that come before an engine runs: read the payload,
// find the engine's place, unpack and prove it, then start it. carry writes the setup into the
// sandbox and must come before unpack, which finds that file again by the manifest's version.
// unpack yields either an open descriptor of the proved engine or a SystemError, and the last test
// starts the engine through that descriptor. The tests step in between these calls to change
// modes, bytes or names on disk.
const std::string engine_bytes = "#!/bin/sh\necho engine\n";

// The path says where the engine belongs, not that a file is there yet; unpack puts it there.
struct Unpacked {
    std::string path;
    Payload payload;
};

// A setup file carrying `engine` under `manifest`, and where its engine goes.
Unpacked carry(const Sandbox& box, const std::string& engine, const SetupManifest& manifest) {
    // The version in the name lets two setups stand side by side in one sandbox; a second carry of
    // the same version replaces the first.
    const std::string file = box.path("setup-" + manifest.version);
    test::write_file_text(file, test::setup_bytes("program", engine, manifest_json(manifest)));
    auto payload = read_payload(file);
    // GoogleTest's ASSERT macros need a function that returns void, so a broken setup is reported
    // by throwing, which fails the test.
    if (!payload) throw std::runtime_error("the test's setup has no payload");
    const auto where = engine_path(*payload);
    if (!is_path(where)) throw std::runtime_error(std::get<1>(where).what());
    return {std::get<0>(where), *payload};
}

// The setup is opened anew on each call, so a change made to it after carry is seen, while
// u.payload still describes the file as it was then.
std::variant<UniqueFd, SystemError> unpack(const Sandbox& box, const Unpacked& u) {
    UniqueFd fd(::open(box.path("setup-" + u.payload.manifest.version).c_str(), O_RDONLY));
    return unpack_engine(fd.get(), u.payload, u.path);
}

TEST(EnginePath, PrivateFolderPerVersion) {
    Sandbox box;
    const auto a = carry(box, engine_bytes, test::manifest_for(engine_bytes, "0.1.2"));
    const auto b = carry(box, engine_bytes, test::manifest_for(engine_bytes, "0.2.0"));
    EXPECT_EQ(a.path, box.runtime() + "/quib-ruvo-setup/0.1.2/Ruvo-Engine");
    EXPECT_EQ(b.path, box.runtime() + "/quib-ruvo-setup/0.2.0/Ruvo-Engine");
    struct stat st{};
    ASSERT_EQ(::lstat((box.runtime() + "/quib-ruvo-setup").c_str(), &st), 0);
    // The mode is taken with lstat, so it is that of the name itself and not of something it links
    // to.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A version cannot lead out of the folder.
    for (const char* version : {"..", ".", "", "../x", "a/b"}) {
        // engine_path needs only the manifest here, so the payload is built by hand with offset 0
        // and no setup file.
        Payload p{test::manifest_for(engine_bytes, version), 0};
        EXPECT_FALSE(is_path(engine_path(p))) << version;
    }
}

TEST(EnginePath, RefusesALinkOrAnotherUsersFolder) {
    Sandbox box;
    Payload p{test::manifest_for(engine_bytes), 0};
    const std::string folder = box.runtime() + "/quib-ruvo-setup";
    // The link's target is a real folder, so the refusal comes from the link and not from a
    // missing target.
    std::filesystem::create_directories(box.path("elsewhere"));
    ASSERT_EQ(::symlink(box.path("elsewhere").c_str(), folder.c_str()), 0);
    const auto linked = engine_path(p);
    ASSERT_FALSE(is_path(linked));
    // The message is checked too, so that a failure for some other reason does not pass for this
    // one.
    EXPECT_NE(std::string(std::get<1>(linked).what()).find("is a link"), std::string::npos);
    ::unlink(folder.c_str());

    // Giving a folder to another user takes root, so this part is left out for an ordinary user.
    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), ruvo::test::nobody_uid(), 0), 0);
        const auto owned = engine_path(p);
        ASSERT_FALSE(is_path(owned));
        EXPECT_NE(std::string(std::get<1>(owned).what()).find("belongs to another user"),
                  std::string::npos);
        ::rmdir(folder.c_str());
    }
    // A folder of ours left open to others is closed again.
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ::chmod(folder.c_str(), 0777);
    // engine_path succeeds here and also narrows the mode from 0777 to 0700. The chmod above is
    // needed because the umask may trim the mode passed to mkdir.
    ASSERT_TRUE(is_path(engine_path(p)));
    struct stat st{};
    ::lstat(folder.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(UnpackEngine, WritesProvesAndKeepsAGoodCopy) {
    Sandbox box;
    SetupManifest m = test::manifest_for(engine_bytes);
    for (char& c : m.sha256) c = static_cast<char>(std::toupper(c));  // capitals match too
    const auto u = carry(box, engine_bytes, m);

    auto first = unpack(box, u);
    // The text after << is evaluated only when the check fails, so std::get<1> is not reached
    // while the variant holds a descriptor.
    ASSERT_EQ(first.index(), 0u) << std::get<1>(first).what();
    EXPECT_EQ(test::read_file_text(u.path), engine_bytes);
    struct stat before{};
    ::stat(u.path.c_str(), &before);

    // The second time the good copy is proved where it stands and not written.
    ::chmod(u.path.c_str(), 0500);
    auto second = unpack(box, u);
    ASSERT_EQ(second.index(), 0u);
    struct stat after{};
    ::stat(u.path.c_str(), &after);
    // An unchanged inode rules out a replacement file, and the kept mode 0500 shows that the copy
    // was left as it stood.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0500u);

    // One byte different: written again with the right bytes.
    std::string wrong = engine_bytes;
    // This turns the b of "/bin" into c (0x62 to 0x63). The length stays the same, so only the
    // fingerprint can tell the copies apart.
    wrong[3] ^= 1;
    ::unlink(u.path.c_str());
    // The old copy is unlinked first because its mode 0500 would stop an ordinary user from
    // writing to it.
    test::write_file_text(u.path, wrong);
    ASSERT_EQ(unpack(box, u).index(), 0u);
    EXPECT_EQ(test::read_file_text(u.path), engine_bytes);
}

TEST(UnpackEngine, WrongFingerprintLeavesNoFileAndShortFileFails) {
    Sandbox box;
    SetupManifest m = test::manifest_for(engine_bytes);
    // A well-formed fingerprint of other text, so the manifest reads normally and only the
    // comparison fails.
    m.sha256 = sha256_hex("something else");
    const auto u = carry(box, engine_bytes, m);
    auto result = unpack(box, u);
    ASSERT_EQ(result.index(), 1u);
    EXPECT_EQ(std::string(std::get<1>(result).what()), fingerprint_mismatch);
    EXPECT_FALSE(test::exists(u.path));

    // The file shrank since its payload was read.
    const auto good = carry(box, engine_bytes, test::manifest_for(engine_bytes, "0.3"));
    ::truncate(box.path("setup-0.3").c_str(), static_cast<off_t>(good.payload.offset + 4));
    // The engine starts at offset 7, after "program", so the cut leaves 11 bytes: 4 of the
    // engine's 22. The payload still promises 22, and the error must name the early end rather
    // than a wrong fingerprint.
    auto early = unpack(box, good);
    ASSERT_EQ(early.index(), 1u);
    EXPECT_EQ(std::string(std::get<1>(early).what()), ends_early);
}

TEST(UnpackEngine, TheProvedFileIsTheOneStartedEvenWhenItsNameIsTaken) {
    Sandbox box;
    const std::string marker = box.path("ran");
    const std::string good = "#!/bin/sh\necho good > '" + marker + "'\n";
    const auto u = carry(box, good, test::manifest_for(good));
    auto proved = unpack(box, u);
    ASSERT_EQ(proved.index(), 0u);
    // Another file takes the engine's name after the proof.
    ::unlink(u.path.c_str());
    test::make_executable(u.path, "#!/bin/sh\necho swapped > '" + marker + "'\n");
    // The descriptor decides what runs; opening u.path again would run the other script and leave
    // "swapped" in the marker.
    auto started = Process::start_fd(std::get<0>(proved).get(), u.path, {});
    ASSERT_EQ(started.index(), 0u) << std::get<1>(started).what();
    // Waiting first makes sure the script has finished writing the marker before it is read.
    EXPECT_EQ(std::get<0>(started).wait().code, 0);
    EXPECT_EQ(test::read_file_text(marker), "good\n");
}

}  // namespace
}  // namespace ruvo::setup
