// The single instance on this system: the name, the message, and the hand-over between
// real processes. The server's handling of one client is in contracts_test.cpp.
#include "shell/src/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "shell/src/page_path.h"
#include "shell/src/sha256.h"
#include "shell/tests/posix_support.h"

namespace ruvo {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::write_file_text;

// Checks the hand-over at three levels: the message bytes, one server call over a socket pair, and
// real host processes that find each other by name. A start sends its file arguments to the
// instance holding the name; that one queues and grants the usable paths, announces them and
// replies with one byte, after which the start ends. Without a reply the start goes on standalone.
// Names combine the process id with a counter, so neither parallel test programs nor tests in one
// program meet.
std::string unique_name() {
    static int counter = 0;
    return "quib-ruvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Holds the name and takes connections into its backlog, but never reads or replies.
UniqueFd hold_silently(const std::string& name) {
    const auto [address, length] = test::instance_address(name);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd.get(), 16) != 0)
        return {};
    return fd;
}

// What the other end sends back before it closes: the reply byte, or nothing.
std::string reply_on(int fd) {
    // Bounds each recv to five seconds, so a server that neither replies nor closes cannot hang
    // the test. A timeout ends the loop just as a close does, and both give an empty string if no
    // byte came.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string got;
    char c;
    while (::recv(fd, &c, 1, 0) == 1)
        got.push_back(c);
    return got;
}

TEST(PipeName, UserAndSessionInTheName) {
    // The user id goes in as the first 16 hex digits of its hash, the session number as it is; a
    // change in either must give another name.
    EXPECT_EQ(pipe_name_for(1000, 3), "quib-ruvo-" + sha256_hex("1000").substr(0, 16) + "-3");
    EXPECT_NE(pipe_name_for(1000, 3), pipe_name_for(1001, 3));
    EXPECT_NE(pipe_name_for(1000, 3), pipe_name_for(1000, 4));
    EXPECT_TRUE(std::regex_match(pipe_name(), std::regex("quib-ruvo-[0-9a-f]{16}-[0-9]+")));
}

class Processes : public ::testing::Test {
  protected:
    // A child sees name and the environment as they are at this moment, so a test changes
    // XDG_RUNTIME_DIR or name before calling start.
    std::unique_ptr<Child> start(const std::vector<std::string>& files) {
        std::vector<std::string> argv{RUVO_SHELL_HOST, "--pipe=" + name};
        argv.insert(argv.end(), files.begin(), files.end());
        return std::make_unique<Child>(argv);
    }

    // The role is the first line a host prints, so this must be called before any other output of
    // that child is read. The word none means that no line came in time.
    std::string role_of(Child& child, std::chrono::milliseconds within = 5s) {
        const auto line = child.read_line(within);
        return line ? (*line)["role"].get<std::string>() : "none";
    }

    std::string sheet(std::string_view file) {
        const std::string path = dir / file;
        write_file_text(path, "sheet " + std::string(file));
        return path;
    }

    test::TempDir dir;
    std::string name = unique_name();
    // A folder only this user can enter, as the login's own runtime folder is.
    test::TempDir runtime;
    test::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.path()};
};

TEST_F(Processes, FirstStartServesAndASecondHandsOverAndEnds) {
    const std::string a = sheet("a.qib"), b = sheet("b.qib"), text = sheet("notes.txt");
    auto first = start({a, "relative.qib"});
    ASSERT_EQ(role_of(*first), "first");
    EXPECT_EQ((*first).call("startup_files")["answer"], Json({a}));
    // The first call emptied the queue; the same files are not given out twice.
    EXPECT_EQ((*first).call("startup_files")["answer"], Json::array());

    const auto t0 = Clock::now();
    auto second = start({b, "b.qib", text});
    EXPECT_EQ(role_of(*second), "handed_over");
    EXPECT_EQ(second->wait_exit(3s), 0);
    EXPECT_LT(Clock::now() - t0, 3s);

    const auto event = first->read_line(2s);
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, Json({{"event", "ruvo-handed"}}));
    EXPECT_EQ((*first).call("startup_files")["answer"], Json({b}));
    // Works because the hand-over granted this path to the first instance, which was not started
    // with it.
    EXPECT_EQ((*first).call("file_hash", {{"path", b}})["answer"], sha256_hex("sheet b.qib"));
    EXPECT_EQ((*first).call("read_file", {{"path", text}})["error"],
              "Quib Ruvo only opens .qib and .nalu files.");

    // With nothing to hand over, the start still reaches the first and ends.
    auto third = start({});
    EXPECT_EQ(role_of(*third), "handed_over");
    EXPECT_EQ(third->wait_exit(3s), 0);
    EXPECT_TRUE(first->read_line(2s));
}

TEST_F(Processes, ANameThatIsNotUtf8OnTheCommandLineOrHandedOverIsThatFile) {
    const std::string a = sheet("\xFF.qib"), b = sheet("\xE9t\xE9.qib");
    sheet("\xEF\xBF\xBD.qib");  // another user's, under the name \xFF would be repaired to
    auto first = start({a});
    ASSERT_EQ(role_of(*first), "first");
    const Json queued = (*first).call("startup_files")["answer"];
    EXPECT_EQ(queued, Json({path_to_page(a)}));
    EXPECT_EQ((*first).call("file_hash", {{"path", queued[0]}})["answer"],
              sha256_hex("sheet \xFF.qib"));

    auto second = start({b});
    EXPECT_EQ(role_of(*second), "handed_over");
    EXPECT_EQ(second->wait_exit(3s), 0);
    ASSERT_TRUE(first->read_line(2s));
    const Json handed = (*first).call("startup_files")["answer"];
    EXPECT_EQ(handed, Json({path_to_page(b)}));
    EXPECT_EQ((*first).call("file_hash", {{"path", handed[0]}})["answer"],
              sha256_hex("sheet \xE9t\xE9.qib"));
}

TEST_F(Processes, AFirstInstanceThatNeverAnswersLeavesTheStartStandalone) {
    // This test holds the name and takes the message, but never replies.
    const UniqueFd holder = hold_silently(name);
    ASSERT_TRUE(holder);

    const std::string a = sheet("a.qib");
    const auto t0 = Clock::now();
    auto start_up = start({a});
    EXPECT_EQ(role_of(*start_up, 6s), "standalone");
    const auto took = Clock::now() - t0;
    // The start waits about three seconds for a reply. The lower bound shows that it did wait; the
    // upper one leaves 800 ms for launching the process.
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 3800ms);
    EXPECT_EQ(start_up->call("startup_files")["answer"], Json({a}));
}

TEST_F(Processes, AnotherUserNeitherHandsOverNorTakesFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user can only be made as root";
    // Where there is no runtime folder, the name is abstract and anyone can reach it.
    test::ScopedEnv abstract_name("XDG_RUNTIME_DIR", "");
    const std::string a = sheet("a.qib");
    ::chmod(dir.path().c_str(), 0755);
    auto first = start({});
    ASSERT_EQ(role_of(*first), "first");

    // As another user, the server closes on us without a reply...
    const int as_client = test::run_as_nobody([&] {
        UniqueFd client = test::connect_to_instance(name);
        if (!client) return 2;
        const Bytes message = encode_hand_over({a});
        ::send(client.get(), message.data(), message.size(), MSG_NOSIGNAL);
        return reply_on(client.get()).empty() ? 0 : 1;
    });
    EXPECT_EQ(as_client, 0);
    EXPECT_FALSE(first->read_line(300ms));
    EXPECT_EQ((*first).call("startup_files")["answer"], Json::array());

    // ...and a start of another user does not hand over to this user's editor.
    const int as_start = test::run_as_nobody([&] {
        const Decision d = decide_instance(name, {a}, Clock::now() + 1s);
        return d.role == Role::standalone ? 0 : 1;
    });
    EXPECT_EQ(as_start, 0);
}

}  // namespace
}  // namespace ruvo

namespace ruvo {
namespace {

TEST_F(Processes, AnotherUserHoldingTheAbstractNameIsSaidOnceAndTheStartRunsAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user can only be made as root";
    test::ScopedEnv abstract_name("XDG_RUNTIME_DIR", "");
    UniqueFd held;
    const pid_t squatter = test::hold_as_nobody([&] { return bool(held = hold_silently(name)); });
    ASSERT_GT(squatter, 0);
    const std::string err = dir / "stderr";
    Child start_up({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"" + err + "\"", RUVO_SHELL_HOST, "--pipe=" + name});
    EXPECT_EQ(role_of(start_up), "standalone");
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
    const std::string said = test::read_file_text(err);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("another user holds the name"), std::string::npos) << said;
}

TEST_F(Processes, TheNameIsTheUsersOwnSoNoOneCanTakeItFirst) {
    // Anyone may hold the abstract name (it has no owner), another user included.
    UniqueFd taken;
    {
        // The empty variable lasts for this block only, while taken stays open through the whole
        // test. The abstract name is thus held when first starts, which must still get its socket
        // file in the private folder.
        test::ScopedEnv abstract_name("XDG_RUNTIME_DIR", "");
        taken = hold_silently(name);
        ASSERT_TRUE(taken);
    }
    const std::string a = sheet("a.qib"), b = sheet("b.qib");
    auto first = start({a});
    ASSERT_EQ(role_of(*first), "first");
    struct stat st {};
    ASSERT_EQ(::lstat((runtime / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    auto second = start({b});
    EXPECT_EQ(role_of(*second), "handed_over");
    EXPECT_EQ(first->call("startup_files")["answer"], Json({a, b}));
}

TEST_F(Processes, TheSocketOfAFirstInstanceThatDiedIsCleared) {
    const std::string a = sheet("a.qib");
    auto crashed = start({});
    ASSERT_EQ(role_of(*crashed), "first");
    ::kill(crashed->pid(), SIGKILL);
    // The process must be gone before the next start. A socket file outlives its owner and blocks
    // a new bind, yet refuses connections, which sets a dead one apart from a live one.
    crashed->wait_exit(5s);
    ASSERT_TRUE(test::exists(runtime / name));  // nothing removed it

    // One start after another: the first clears the dead socket and serves.
    auto next = start({a});
    EXPECT_EQ(role_of(*next), "first");
    auto later = start({a});
    EXPECT_EQ(role_of(*later), "handed_over");
}

TEST_F(Processes, WithoutAPrivateRuntimeFolderTheNameIsAbstract) {
    const std::string shared = dir / "shared";
    ::mkdir(shared.c_str(), 0755);  // others may enter it
    for (const std::string& folder : {std::string(), std::string("relative")}) {
        test::ScopedEnv no_folder("XDG_RUNTIME_DIR", folder);
        name = unique_name();
        auto first = start({});
        ASSERT_EQ(role_of(*first), "first") << folder;
        auto second = start({});
        EXPECT_EQ(role_of(*second), "handed_over") << folder;
    }
    test::ScopedEnv open_folder("XDG_RUNTIME_DIR", shared);
    name = unique_name();
    auto first = start({});
    ASSERT_EQ(role_of(*first), "first");
    EXPECT_FALSE(test::exists(shared + "/" + name));
    test::ScopedEnv abstract_name("XDG_RUNTIME_DIR", "");
    EXPECT_TRUE(test::connect_to_instance(name));
}

}  // namespace
}  // namespace ruvo
