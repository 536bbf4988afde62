// Computer facts over real processes and folders: which program runs from where, and
// what a folder holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "setup/shell/src/facts.h"
#include "setup/shell/src/facts_posix.h"
#include "setup/shell/src/setup_process.h"
#include "setup/tests/setup_test_support.h"

namespace ruvo::setup {
namespace {

namespace fs = std::filesystem;

// A program under a name of its own, so that no other program on this machine shares it,
// nor this test run at the same moment by another runner (ctest -j, another checkout):
// the name differs by this process's id within the 15 characters the system keeps of a
// process's short name, which is what a process with no image left is known by.
const std::string probe_name = "ruvo-p" + std::to_string(::getpid());

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST(RunningFrom, RealProcessesInsideAndOutsideTheFolder) {
    test::Sandbox box;
    const std::string inside = box.path("Install Folder");
    const std::string outside = box.path("Elsewhere");
    fs::create_directories(inside);
    fs::create_directories(outside);
    // The program file's name differs from the name asked for only in letter case.
    const std::string program = inside + "/" + upper(probe_name);
    fs::copy_file(RUVO_FAKE_EDITOR, program);

    EXPECT_FALSE(running_from(probe_name, inside));
    auto started = Process::start(program, {"60"});
    ASSERT_EQ(started.index(), 0u);
    Process& sleeper = std::get<0>(started);

    struct Case {
        std::string folder;
        bool running;
    };
    const Case cases[] = {
        {inside, true},
        {upper(inside), true},
        {inside + "/", true},
        {box.path("Install"), true},  // a plain prefix of the path
        {outside, false},
        {box.path("Install Folder2"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(running_from(probe_name, c.folder), c.running) << c.folder;
    EXPECT_FALSE(running_from("ruvo-facts-other", inside));

    ::kill(sleeper.pid(), SIGKILL);
    sleeper.wait();
    EXPECT_FALSE(running_from(probe_name, inside));
}

TEST(RunningFrom, AnotherUsersProcessesAreNotThePersons) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user can only be made as root";
    test::Sandbox box;
    const std::string inside = box.path("Install Folder");
    fs::create_directories(inside);
    const std::string program = inside + "/" + probe_name;
    fs::copy_file(RUVO_FAKE_EDITOR, program);
    // Another user may enter the sandbox's folders, as a shared install folder allows (the
    // folders above it are the system's, already open to all).
    const fs::path sandbox = fs::path(box.path("x")).parent_path();
    for (fs::path f = inside; f != sandbox.parent_path(); f = f.parent_path()) ::chmod(f.c_str(), 0755);
    const pid_t theirs = ruvo::test::start_as_nobody([&] {
        ::execl(program.c_str(), program.c_str(), "60", nullptr);
        return 127;
    });
    ASSERT_TRUE(test::eventually([&] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(theirs) + "/exe", ec) == program;
    }));
    EXPECT_FALSE(running_from(probe_name, inside));
    ::kill(theirs, SIGKILL);
    ::waitpid(theirs, nullptr, 0);
}

TEST(RunningFrom, AnEndedProcessNotYetWaitedForIsNotRunning) {
    test::Sandbox box;
    fs::create_directories(box.path("a"));
    const std::string program = box.path("a") + "/" + probe_name;
    fs::copy_file(RUVO_FAKE_EDITOR, program);
    // An ended child not yet waited for has no image left to ask about; where nothing waits
    // for orphans it stays so for good, and it must not read as an editor still open.
    auto started = Process::start(program, {});
    ASSERT_EQ(started.index(), 0u);
    Process& child = std::get<0>(started);
    for (int i = 0; i < 1000 && process_state(child.pid()) != 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(process_state(child.pid()), 'Z');
    EXPECT_FALSE(running_from(probe_name, box.path("a")));
    EXPECT_FALSE(running_from(probe_name, box.path("somewhere else")));
    child.wait();
}

// A process that ends between the opening of its stat file and the read fails the read
// (ESRCH); a folder in the file's place fails it the same way, every time.
TEST(ProcessState, AFileThatFailsToReadIsUnknownNotAFailure) {
    test::Sandbox box;
    fs::create_directories(box.path("gone") + "/stat");
    EXPECT_EQ(setup::process_state(box.path("gone")), '?');
    EXPECT_EQ(setup::process_state(box.path("missing")), '?');
    EXPECT_EQ(setup::process_state("/proc/self"), 'R');
}

TEST(CountFiles, LinksCountedNeverFollowed) {
    test::Sandbox box;
    const std::string big = box.path("big");
    fs::create_directories(big + "/deep");
    for (int i = 0; i < 5; ++i) test::write_file_text(big + "/deep/f" + std::to_string(i), std::string(1000, 'x'));
    const std::string folder = box.path("install");
    fs::create_directories(folder + "/sub/empty");
    test::write_file_text(folder + "/a", "0123456789");
    test::write_file_text(folder + "/sub/b", "01234");
    fs::create_directory_symlink(big, folder + "/sub/link");
    fs::create_symlink(folder + "/missing", folder + "/dangling");

    const FolderCount count = count_files(folder);
    EXPECT_EQ(count.files, 4u);
    EXPECT_EQ(count.bytes, 15u + big.size() + (folder + "/missing").size());

    const FolderCount none = count_files(box.path("not there"));
    EXPECT_EQ(none.files, 0u);
    EXPECT_EQ(none.bytes, 0u);
    EXPECT_EQ(count_files(folder + "/a").files, 0u);  // a file is not a folder
}

TEST(FreeBytes, AskedOfAnExistingFolder) {
    test::Sandbox box;
    EXPECT_TRUE(free_bytes(box.data()).has_value());
    EXPECT_FALSE(free_bytes(box.path("missing")).has_value());
}

}  // namespace
}  // namespace ruvo::setup
