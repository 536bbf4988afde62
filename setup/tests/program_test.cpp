// The ruvo-setup program as a person's system starts it: its switches, mode, log, single
// instance, hand-over and windowless roads, with their exit codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <filesystem>

#include "setup/shell/src/registry.h"
#include "setup/shell/src/setup_mutex.h"
#include "setup/shell/src/setup_process.h"
#include "setup/shell/src/shared.h"
#include "setup/tests/setup_test_support.h"

namespace ruvo::setup {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

struct Ended {
    int code;
    std::string err;
};

// Runs a setup program with its standard error caught in a file.
Ended run_setup(const Sandbox& box, const std::string& program, const std::vector<std::string>& args) {
    const std::string err = box.path("stderr");
    std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" 2>\"" + err + "\"", program};
    all.insert(all.end(), args.begin(), args.end());
    const int code = test::run_program("/bin/sh", all);
    return {code, test::exists(err) ? test::read_file_text(err) : ""};
}

std::string log_text(const Sandbox& box) {
    const std::string path = box.logs() + "/setup.log";
    return test::exists(path) ? test::read_file_text(path) : "";
}

TEST(Program, HandOverInstallsWithTheEngineAndPassesItsCode) {
    Sandbox box;
    const auto release = test::make_release(box, "0.1.2");
    const std::string dir = box.path("Chosen Folder");

    const Ended installed = run_setup(box, release.setup, {"/S", "/D=" + dir});
    EXPECT_EQ(installed.code, 0) << installed.err;
    const auto found = read_installed("Quib Ruvo");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "0.1.2");
    EXPECT_EQ(found->dir, dir);
    EXPECT_TRUE(test::exists(dir + "/quib-ruvo"));
    const std::string log = log_text(box);
    EXPECT_NE(log.find("  Quib Ruvo Setup " + std::string(ruvo::build_version) + " starting: install, engine Some(\"0.1.2\"), here None\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("  hand-over: " + box.runtime() + "/quib-ruvo-setup/0.1.2/Ruvo-Engine /S /D=" + dir + "\n"),
              std::string::npos)
        << log;

    // The engine's exit code is the setup's, whatever the engine is.
    const std::string seven = test::make_setup(box, "seven", "#!/bin/sh\nexit 7\n", release.payload.manifest);
    EXPECT_EQ(run_setup(box, seven, {"/s"}).code, 7);

    // Without a payload, or with an engine whose bytes are not the manifest's: code 2.
    EXPECT_EQ(run_setup(box, RUVO_SETUP, {"/S"}).code, 2);
    std::string damaged = test::read_file_text(release.setup);
    damaged[release.payload.offset + 100] ^= 0x20;
    test::write_file_text(box.path("damaged"), damaged);
    ::chmod(box.path("damaged").c_str(), 0755);
    fs::remove_all(box.runtime() + "/quib-ruvo-setup");
    EXPECT_EQ(run_setup(box, box.path("damaged"), {"/S"}).code, 2);
    EXPECT_NE(log_text(box).find("  hand-over: the engine's fingerprint does not match\n"), std::string::npos);
    EXPECT_FALSE(test::exists(box.runtime() + "/quib-ruvo-setup/0.1.2/Ruvo-Engine"));

    // An engine that cannot be started: code 1.
    const std::string not_a_program = test::make_setup(box, "noexec", "no program", release.payload.manifest);
    EXPECT_EQ(run_setup(box, not_a_program, {"/S"}).code, 1);
}

TEST(Program, WindowlessRoadsAndTheirCodes) {
    Sandbox box;
    const auto release = test::make_release(box, "0.1.2");

    // Nothing carried, nothing installed: the sentence, code 0.
    const Ended say = run_setup(box, RUVO_SETUP, {});
    EXPECT_EQ(say.code, 0);
    EXPECT_NE(say.err.find("Quib Ruvo Setup needs Microsoft Edge WebView2, which this computer does not have."),
              std::string::npos);
    EXPECT_NE(log_text(box).find("no WebView2 runtime: no window (Say)"), std::string::npos);

    // Without a window an install is handed to the engine (with the setup's own arguments).
    const Ended handed = run_setup(box, release.setup, {"/D=" + box.path("R")});
    EXPECT_EQ(handed.code, 0) << handed.err;
    EXPECT_NE(log_text(box).find("no WebView2 runtime: no window (HandOver)"), std::string::npos);
    EXPECT_EQ(read_installed("Quib Ruvo")->version, "0.1.2");

    // "/S" with "--uninstall" is no hand-over: the removal asks, and no answer is No.
    const Ended declined = run_setup(box, release.setup, {"/S", "--uninstall"});
    EXPECT_EQ(declined.code, 1);
    EXPECT_NE(declined.err.find("Remove Ruvo 0.1.2 from this computer? Your sheets are kept."), std::string::npos);
    EXPECT_NE(log_text(box).find("no window: the removal was declined"), std::string::npos);
    EXPECT_TRUE(read_installed("Quib Ruvo"));
}

TEST(Program, OneSetupAtATimeButTheHandOverIsNotRefused) {
    Sandbox box;
    const auto release = test::make_release(box, "0.1.2");
    SetupMutex held;
    ASSERT_TRUE(held.take());
    SetupMutex second;
    EXPECT_FALSE(second.take());

    // Refused, it did nothing: a caller waiting on it must not read success.
    const Ended refused = run_setup(box, RUVO_SETUP, {});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("Quib Ruvo Setup is already open."), std::string::npos);
    EXPECT_EQ(log_text(box).find("no WebView2"), std::string::npos);

    EXPECT_EQ(run_setup(box, release.setup, {"/S", "/D=" + box.path("R")}).code, 0);
}

TEST(Program, AnotherUserHoldingTheNameCannotStopSetup) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user can only be made as root";
    Sandbox box;
    // Another user binds the abstract name this user's setup once took.
    const std::string name = setup_mutex_name();
    const pid_t squatter = ruvo::test::hold_as_nobody([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        return ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    });
    ASSERT_GT(squatter, 0);
    const Ended started = run_setup(box, RUVO_SETUP, {});
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
    EXPECT_EQ(started.err.find("already open"), std::string::npos) << started.err;
    EXPECT_NE(log_text(box).find("no WebView2 runtime: no window (Say)"), std::string::npos);
}

TEST(Program, APipeWhereTheEngineIsUnpackedDoesNotHoldSetup) {
    Sandbox box;
    const auto release = test::make_release(box, "0.1.2");
    const std::string place = box.runtime() + "/quib-ruvo-setup/0.1.2/Ruvo-Engine";
    fs::create_directories(fs::path(place).parent_path());
    ::chmod(fs::path(place).parent_path().c_str(), 0700);
    ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
    auto started = Process::start(release.setup, {"/S", "/D=" + box.path("R")});
    ASSERT_EQ(started.index(), 0u);
    Process& setup = std::get<0>(started);
    std::optional<int> code;
    test::eventually([&] {
        const auto status = setup.poll();
        if (status.ended) code = status.code;
        return status.ended;
    });
    if (!code) {
        // Held on the pipe: a writer lets it go, so the test ends either way.
        const int writer = ::open(place.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        code = setup.wait().code;
        ADD_FAILURE() << "Setup waited on the pipe";
    }
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(read_installed("Quib Ruvo")->version, "0.1.2");
}

TEST(Program, TheLogIsEmptiedAboveHalfAMebibyte) {
    Sandbox box;
    struct Case {
        std::size_t before;
        bool emptied;
    };
    for (const auto& c : {Case{600000, true}, Case{524288, false}, Case{500000, false}}) {
        test::write_file_text(box.logs() + "/setup.log", std::string(c.before, 'x'));
        run_setup(box, RUVO_SETUP, {"/S"});
        const std::string log = log_text(box);
        EXPECT_EQ(log.starts_with("xxxx"), !c.emptied) << c.before;
        EXPECT_TRUE(log.ends_with("  Quib Ruvo Setup " + std::string(ruvo::build_version) + " starting: nothing, engine None, here None\n")) << c.before;
    }

    // A log folder that cannot be made: no log, and its path is still named.
    test::write_file_text(box.path("a file"), "");
    test::ScopedEnv logs("RUVO_SETUP_LOG_DIR", box.path("a file") + "/logs");
    Shared shared;
    make_shared(shared, RUVO_SETUP, {});
    EXPECT_FALSE(shared.log.is_open());
    EXPECT_EQ(shared.log_path, box.path("a file") + "/logs/setup.log");
    EXPECT_EQ(run_setup(box, RUVO_SETUP, {"/S"}).code, 2);
}

}  // namespace
}  // namespace ruvo::setup
