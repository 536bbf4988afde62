// Runs of steps through the six commands, as a window drives them, with the real engine
// and uninstaller (and engines that lie) as real processes; events and log checked.
#include <gtest/gtest.h>
#include <fstream>
#include <signal.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "setup/shell/src/facts.h"
#include "setup/shell/src/registry.h"
#include "setup/shell/src/setup_commands.h"
#include "setup/shell/src/setup_process.h"
#include "setup/shell/src/steps.h"
#include "setup/tests/setup_test_support.h"

namespace ruvo::setup {
namespace {

namespace fs = std::filesystem;
using test::Release;
using test::Sandbox;

// The events a window would have received.
struct Events {
    // Guards all. The emit hook appends under it and of() reads under it; steps, say and logged go
    // through of() and so must not take it themselves, because a std::mutex cannot be locked twice
    // by one thread.
    std::mutex lock;
    std::vector<Json> all;
    // A test's own reaction to an event, called on the thread that emitted it, after the event is
    // stored. It is set before the run starts, since nothing guards it.
    std::function<void(const Json&)> also;

    // Returns copies, so a caller can go through them while more events arrive.
    std::vector<Json> of(std::string_view type) {
        std::lock_guard guard(lock);
        std::vector<Json> out;
        for (const auto& e : all)
            if (e["type"] == type) out.push_back(e);
        return out;
    }
    // "id:state" of every step event, in order.
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (const auto& e : of("step")) out.push_back(e["id"].get<std::string>() + ":" + e["state"].get<std::string>());
        return out;
    }
    // The sentence of the first event that ended this step, whether done or failed. A step that
    // never ended gives a text that matches no real sentence, so the failed comparison explains
    // itself.
    std::string say(std::string_view id) {
        for (const auto& e : of("step"))
            if (e["id"] == id && e["state"] != "running") return e["say"];
        return "(no end for " + std::string(id) + ")";
    }
    bool logged(std::string_view text) {
        for (const auto& e : of("log"))
            if (e["line"].get<std::string>().find(text) != std::string::npos) return true;
        return false;
    }
};

// One setup program without its window: its state, what it emitted and the code it asked to quit
// with. session is declared last and so destroyed first, while the events and quit that its hooks
// write to still exist. The hooks hold this, so the object has to stay where it was made.
struct SetupRun {
    Shared shared;
    Events events;
    std::optional<int> quit;
    std::unique_ptr<SetupSession> session;

    SetupRun(const std::string& own_path, std::vector<std::string> args) {
        // This is the setup's own make_shared, not the standard one. It fills shared from the
        // program's file and arguments, so anything a test changes in shared has to be set after
        // this constructor and before run().
        make_shared(shared, own_path, args);
        WindowHooks hooks;
        hooks.emit = [this](const Json& e) {
            {
                // The lock ends with this block, before also is called. A reaction may read the
                // events or call a command that emits another one, and either would deadlock with
                // the lock still held.
                std::lock_guard guard(events.lock);
                events.all.push_back(e);
            }
            if (events.also) events.also(e);
        };
        // Quitting is only noted down. An empty quit therefore means that the session never asked
        // to end.
        hooks.quit = [this](int code) { quit = code; };
        session = std::make_unique<SetupSession>(shared, hooks);
    }
    // Starts a run and waits for its end.
    bool run() {
        // \"start\" answers at once whether a run began, and the steps go on after it. join_run
        // then waits, so the events and the computer are looked at only when the run is over.
        const bool started = session->call("start").get<bool>();
        session->join_run();
        return started;
    }
};

// Reads the store anew at each call, so it shows what the engine or uninstaller has left by then
// and not what the session remembers.
std::optional<Installed> entry() {
    return read_installed("Quib Ruvo");
}

TEST(Run, InstallThenUpdateWithTheRealEngine) {
    Sandbox box;
    const Release first = test::make_release(box, "0.1.2");
    const std::string dir = box.data() + "/Quib Ruvo";

    SetupRun install(first.setup, {});
    const Json init = install.session->call("init");
    EXPECT_EQ(init["mode"], "install");
    EXPECT_EQ(init["version"], "0.1.2");
    // Null tells the page that no Ruvo was here before; the update below gets the old version in
    // the same place.
    EXPECT_EQ(init["previous"], nullptr);
    EXPECT_EQ(init["fake"], nullptr);
    EXPECT_EQ(init["logPath"], box.logs() + "/setup.log");
    ASSERT_EQ(init["steps"].size(), 5u);
    EXPECT_EQ(init["steps"][2], (Json{{"id", "copy"}, {"title", "Copying Ruvo's files"}}));

    ASSERT_TRUE(install.run());
    auto& ev = install.events;
    // The whole list is compared, so a step that is missing, repeated or out of order fails here
    // too.
    EXPECT_EQ(ev.steps(), (std::vector<std::string>{"check:running", "check:done", "unpack:running",
                                                    "unpack:done", "copy:running", "copy:done",
                                                    "register:running", "register:done",
                                                    "verify:running", "verify:done"}));
    EXPECT_EQ(ev.say("check"), "Ready for Ruvo 0.1.2.");
    EXPECT_EQ(ev.say("unpack"), "The download is whole.");
    // The expected figure is counted from the folder itself. A tree under 524288 bytes rounds to 0
    // MB, and the sentence then says 1 MB.
    EXPECT_EQ(ev.say("copy"),
              (std::to_string(std::max<std::uint64_t>(1, whole_mb(count_files(dir).bytes))) + " MB"));
    EXPECT_EQ(ev.say("register"), "Ruvo is on the Start menu.");
    EXPECT_EQ(ev.say("verify"), "Every file is in place.");
    EXPECT_EQ(ev.of("done").size(), 1u);
    EXPECT_TRUE(ev.logged("copy: " + box.runtime() + "/quib-ruvo-setup/0.1.2/Ruvo-Engine /S /D=" + dir));
    const auto progress = ev.of("progress");
    // Without this the loop below would pass with no progress events at all.
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress) {
        EXPECT_EQ(p["id"], "copy");
        EXPECT_EQ(p["total"], first.payload.manifest.unpacked_bytes);
        // The total is what the manifest promises, and what is reported as done must not go beyond
        // it.
        EXPECT_LE(p["done"].get<std::uint64_t>(), p["total"].get<std::uint64_t>());
    }
    // The flag is already down when join_run returns, so a new run could start.
    EXPECT_FALSE(install.shared.running.load());

    // What the engine left: files, entry, launcher with icon, sheet types.
    ASSERT_TRUE(entry());
    EXPECT_EQ(entry()->version, "0.1.2");
    EXPECT_EQ(entry()->dir, dir);
    EXPECT_TRUE(test::exists(dir + "/quib-ruvo"));
    EXPECT_TRUE(test::exists(dir + "/uninstall"));
    EXPECT_EQ(test::read_file_text(dir + "/page/index.html"), test::read_file_text(first.tree + "/page/index.html"));
    const std::string launcher = test::read_file_text(box.data() + "/applications/Quib Ruvo.desktop");
    // The path is quoted because the folder's name has a space in it.
    EXPECT_NE(launcher.find("Exec=\"" + dir + "/quib-ruvo\" %F"), std::string::npos) << launcher;
    EXPECT_NE(launcher.find("Icon=" + dir + "/icon.svg"), std::string::npos);
    EXPECT_NE(launcher.find("MimeType=application/vnd.quib+zip;application/nalu+zip;"), std::string::npos);
    const std::string types = test::read_file_text(box.data() + "/mime/packages/app.quib.ruvo.xml");
    EXPECT_NE(types.find("*.qib"), std::string::npos);
    EXPECT_NE(types.find("*.nalu"), std::string::npos);
    // The good install removed the unpacked engine's folder.
    EXPECT_FALSE(test::exists(box.runtime() + "/quib-ruvo-setup/0.1.2"));

    // open_ruvo starts what the copy step found, even after the apps list changed.
    const std::string mark = box.path("editor-started");
    test::ScopedEnv marker("RUVO_FAKE_EDITOR_MARK", mark);
    // With the entry pointing to a folder that does not exist, reading it again would start
    // nothing and the mark below would never appear.
    reg_write(std::string(uninstall_root) + "Quib Ruvo", "InstallLocation", reg_sz("/nowhere"));
    EXPECT_EQ(install.session->call("open_ruvo"), nullptr);
    EXPECT_EQ(install.quit, 0);
    // The editor is started detached and there is no process to wait for, so its mark is watched
    // for instead.
    EXPECT_TRUE(test::eventually([&] { return test::exists(mark); }));
    // The stand-in editor ends at once, but until the system reaps it (it was started
    // detached, so that is the first process's work, done in its own time) it counts as
    // still running from the folder; the person closes Ruvo before updating.
    EXPECT_TRUE(test::eventually([&] { return !running_from("quib-ruvo", dir); }));
    // The entry is put right before the next SetupRun reads it, otherwise the update would be
    // aimed at /nowhere.
    reg_write(std::string(uninstall_root) + "Quib Ruvo", "InstallLocation", reg_sz(dir));

    // A sheet someone kept in the install folder survives the update.
    test::write_file_text(dir + "/my sheet.qib", "PK sheet");

    const Release second = test::make_release(box, "0.2.0");
    SetupRun update(second.setup, {});
    EXPECT_EQ(update.session->call("init")["mode"], "update");
    EXPECT_EQ(update.session->call("init")["previous"], "0.1.2");
    ASSERT_TRUE(update.run());
    // On failure the message shows the last step and its state, which is where the update stopped.
    EXPECT_EQ(update.events.of("done").size(), 1u) << update.events.steps().back();
    EXPECT_EQ(update.events.say("check"), "Ruvo 0.1.2 is here and will be updated.");
    // /UPDATE is added because an entry was found; the first install's line above has no such
    // switch.
    EXPECT_TRUE(update.events.logged("copy: " + box.runtime() + "/quib-ruvo-setup/0.2.0/Ruvo-Engine /S /UPDATE /D=" + dir));
    EXPECT_EQ(entry()->version, "0.2.0");
    EXPECT_EQ(test::read_file_text(dir + "/page/index.html"), test::read_file_text(second.tree + "/page/index.html"));
    EXPECT_EQ(test::read_file_text(dir + "/my sheet.qib"), "PK sheet");
    EXPECT_TRUE(test::exists(dir + "/page/v-0.2.0.js"));
    // A page file that belonged only to the old release goes, while the sheet, which no release
    // brought, stays.
    EXPECT_FALSE(test::exists(dir + "/page/v-0.1.2.js"));

    // The same version again.
    SetupRun again(second.setup, {});
    // An equal version is no reason to refuse: the run goes through all its steps, and only the
    // sentence differs.
    ASSERT_TRUE(again.run());
    EXPECT_EQ(again.events.say("check"), "Ruvo 0.2.0 is here and will be installed again.");
    EXPECT_EQ(again.events.of("done").size(), 1u);
}

TEST(Run, RemovalWithTheRealUninstallerKeepsSheets) {
    Sandbox box;
    const Release release = test::make_release(box, "0.1.2");
    const std::string dir = box.path("Programs/Ruvo");
    // The engine is run directly, without a setup around it, to give the removal a real install to
    // work on.
    ASSERT_EQ(test::run_program(release.engine, {"/S", "/D=" + dir}), 0);
    test::write_file_text(dir + "/kept.qib", "sheet");

    // Without a payload, as the installed uninstaller's setup would be.
    SetupRun removal(RUVO_FAKE_EDITOR, {"--UNINSTALL"});
    EXPECT_EQ(removal.session->call("init")["mode"], "uninstall");
    // The version in \"init\" is the carried engine's, and this program carries none. The 0.1.2 in
    // the check sentence below comes from the apps list entry.
    EXPECT_EQ(removal.session->call("init")["version"], nullptr);
    ASSERT_TRUE(removal.run());
    auto& ev = removal.events;
    EXPECT_EQ(ev.steps(), (std::vector<std::string>{"check:running", "check:done", "remove:running",
                                                    "remove:done", "tidy:running", "tidy:done"}));
    EXPECT_EQ(ev.say("check"), "Ruvo 0.1.2 will be removed. Your sheets are kept.");
    EXPECT_EQ(ev.say("remove"), "Ruvo's files are gone.");
    EXPECT_EQ(ev.say("tidy"), "Ruvo is off the Start menu and the apps list.");
    EXPECT_TRUE(ev.logged("remove: " + dir + "/uninstall /S"));
    EXPECT_FALSE(entry());
    EXPECT_FALSE(test::exists(dir + "/quib-ruvo"));
    EXPECT_FALSE(test::exists(dir + "/page"));
    EXPECT_FALSE(test::exists(box.data() + "/applications/Quib Ruvo.desktop"));
    EXPECT_FALSE(test::exists(box.data() + "/mime/packages/app.quib.ruvo.xml"));
    // The kept sheet means that the install folder itself has to survive as well, so the checks
    // above look at single files and not at the folder.
    EXPECT_EQ(test::read_file_text(dir + "/kept.qib"), "sheet");

    // Nothing left to remove.
    SetupRun nothing(RUVO_FAKE_EDITOR, {"--uninstall"});
    // With nothing installed the run still starts, because the mode was asked for by switch. The
    // refusal comes as a failed check step and not as a false from \"start\".
    ASSERT_TRUE(nothing.run());
    EXPECT_EQ(nothing.events.say("check"), "Ruvo is not installed on this computer.");
    // at() throws when there is no failed event, which ends the test with a message instead of
    // reading past an empty list.
    EXPECT_EQ(nothing.events.of("failed").at(0)["id"], "check");
}

// Every path under `root` but those under `except`.
std::set<std::string> tree_of(const std::string& root, const std::string& except) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (!path.starts_with(except)) paths.insert(path.substr(root.size()));
    }
    return paths;
}

TEST(Run, AnInstallAndItsRemovalLeaveOnlyTheLogAndTheEditorsData) {
    Sandbox box;
    const Release release = test::make_release(box, "0.1.2");
    // A computer that never had Ruvo: no registry store yet.
    fs::remove(box.registry());
    // The editor ran once and kept a recovery copy of words never saved.
    const std::string data = box.path("config/app.quib.ruvo");
    fs::create_directories(data + "/recovery");
    test::write_file_text(data + "/recovery/k.json", "{}");
    const auto before = tree_of(box.path(""), release.tree);

    SetupRun install(release.setup, {});
    ASSERT_TRUE(install.run());
    ASSERT_EQ(install.events.of("done").size(), 1u) << install.events.steps().back();
    ASSERT_TRUE(test::exists(box.data() + "/mime/mime.cache")) << "the type database was made";
    SetupRun removal(RUVO_FAKE_EDITOR, {"--uninstall"});
    ASSERT_TRUE(removal.run());
    ASSERT_EQ(removal.events.of("done").size(), 1u) << removal.events.steps().back();
    EXPECT_TRUE(removal.events.logged(
        "tidy: Ruvo's data folder is kept, with any recovery copies of unsaved words: " + data));

    auto expected = before;
    expected.insert("logs/setup.log");
    EXPECT_EQ(tree_of(box.path(""), release.tree), expected);
}

TEST(Run, UninstallersThatFinishLateOrNever) {
    Sandbox box;
    const std::string dir = box.path("Ruvo");
    fs::create_directories(dir);
    // Where the store keeps the apps list entry on disk. The shell script below can remove the
    // entry by deleting this folder.
    const std::string key_folder = box.registry() + "/HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Uninstall/Quib Ruvo";
    struct Case {
        const char* what;
        std::string script;
        std::string say;
    };
    // The first script leaves a background shell that deletes the entry and the script itself
    // after one second, and exits 0 before that. Its output goes to /dev/null so that it holds no
    // inherited output open. The second also exits 0, so the exit code cannot tell the two apart;
    // only the state of the computer can.
    const Case cases[] = {
        {"hands its work on and ends at once",
         "#!/bin/sh\n(sleep 1; rm -rf '" + key_folder + "' \"$0\") >/dev/null 2>&1 &\nexit 0\n",
         "Ruvo's files are gone."},
        {"never removes anything", "#!/bin/sh\nexit 0\n",
         "Ruvo was not removed. The details say how far it got."},
    };
    for (const auto& c : cases) {
        // Planted anew for each case, since the first script removes both the entry and itself.
        test::plant_entry("Quib Ruvo", "0.1.2", dir);
        test::make_executable(dir + "/uninstall", c.script);
        SetupRun removal(RUVO_FAKE_EDITOR, {"--uninstall"});
        // Three seconds are enough for the script that needs one, and keep the case that never
        // finishes short. It is set before the run starts.
        removal.shared.removal_wait = std::chrono::seconds(3);
        ASSERT_TRUE(removal.run());
        EXPECT_EQ(removal.events.say("remove"), c.say) << c.what;
    }
}

TEST(Run, EnginesThatLieAreJudgedByWhatTheComputerShows) {
    Sandbox box;
    const Release old_release = test::make_release(box, "0.1.2");
    // A copy, from which each case makes its own altered manifest.
    const SetupManifest real = old_release.payload.manifest;
    struct Case {
        const char* what;
        std::string script;  // the engine
        std::string version; // the manifest's
        std::uint64_t files; // the manifest's least file count
        std::string failed;  // the failing step, or empty
        std::string say;
        std::string log;
    };
    // Runs the real engine with the arguments the setup passed, so a lying script can do a true
    // install and then report what it likes.
    const std::string run_real = "\"" + old_release.engine + "\" \"$@\"\n";
    // The exit code is logged but does not decide. Code 1 with the right entry passes, while code
    // 0 fails at copy when the entry is missing or shows 0.1.2 where the manifest says 0.2.0.
    // Asking for 100 files more than the tree has gets past copy and fails at verify.
    const Case cases[] = {
        {"exit 1 but installed", "#!/bin/sh\n" + run_real + "exit 1\n", "0.1.2", real.unpacked_files, "",
         "", "copy: the installer ended, exit code: 1"},
        {"exit 0 with an old version", "#!/bin/sh\n" + run_real + "exit 0\n", "0.2.0", real.unpacked_files,
         "copy", "Ruvo was not installed. The details say how far it got.",
         "copy: after the run this computer says Some(Installed { version: \"0.1.2\", dir: \""},
        {"exit 0 and nothing done", "#!/bin/sh\nexit 0\n", "0.1.2", real.unpacked_files, "copy",
         "Ruvo was not installed. The details say how far it got.",
         "copy: after the run this computer says None"},
        {"too few files", "#!/bin/sh\n" + run_real, "0.1.2", real.unpacked_files + 100, "verify",
         "Some of Ruvo's files are missing. Retry copies them again.", "verify: "},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The entry of the case before must not stand in for this one's: the engine that does
        // nothing would otherwise be judged by an older 0.1.2 and pass.
        reg_delete_key(std::string(uninstall_root) + "Quib Ruvo");
        SetupManifest m = real;
        m.version = c.version;
        m.unpacked_files = c.files;
        const std::string setup = test::make_setup(box, "lying-" + std::to_string(n++), c.script, m);
        // n was already raised on the line above, so the first case uses the file \"lying-0\" and
        // the folder \"Ruvo 1\". A fresh folder per case keeps earlier files out of the verify
        // count.
        SetupRun run(setup, {"--dir=" + box.path("Ruvo " + std::to_string(n))});
        ASSERT_TRUE(run.run()) << c.what;
        EXPECT_TRUE(run.events.logged(c.log)) << c.what;
        // An empty name stands for a run that is expected to succeed.
        if (c.failed.empty()) {
            EXPECT_EQ(run.events.of("done").size(), 1u) << c.what;
            continue;
        }
        ASSERT_EQ(run.events.of("failed").size(), 1u) << c.what;
        EXPECT_EQ(run.events.of("failed")[0]["id"], c.failed) << c.what;
        EXPECT_EQ(run.events.say(c.failed), c.say) << c.what;
        // A failed run keeps the unpacked engine for the retry.
        EXPECT_TRUE(test::exists(box.runtime() + "/quib-ruvo-setup/" + c.version + "/Ruvo-Engine")) << c.what;
    }
}

TEST(Run, CancelStartAndTheirRefusals) {
    Sandbox box;
    const Release release = test::make_release(box, "0.1.2");

    // Cancel while check runs: check ends, then the run stops before unpack.
    SetupRun during_check(release.setup, {});
    // Optional, so that a reaction that never ran is told apart from a cancel that was refused.
    std::optional<bool> answer;
    // The command is called from inside the event, while check has started and cannot yet have
    // ended. That makes the moment certain without any sleep, and it needs the session to accept
    // commands from the thread that emits.
    during_check.events.also = [&](const Json& e) {
        if (e["type"] == "step" && e["id"] == "check" && e["state"] == "running")
            answer = during_check.session->call("cancel").get<bool>();
    };
    ASSERT_TRUE(during_check.run());
    EXPECT_EQ(answer, true);
    // A cancel does not break off the step in progress: check still reports its end, and unpack
    // never begins.
    EXPECT_EQ(during_check.events.steps(), (std::vector<std::string>{"check:running", "check:done"}));
    EXPECT_EQ(during_check.events.of("cancelled").size(), 1u);
    EXPECT_FALSE(test::exists(box.runtime() + "/quib-ruvo-setup/0.1.2/Ruvo-Engine"));
    // Cancelling a run stops only the run. The program stays open, unlike the cancel without a run
    // further down.
    EXPECT_FALSE(during_check.quit);

    // During copy cancel is refused, and a second start is refused while a run goes.
    SetupRun during_copy(release.setup, {});
    std::optional<bool> cancel_in_copy, second_start;
    // Progress comes only from the copy step, so the first such event is proof that copy is going
    // on. The test on cancel_in_copy keeps later events from asking again.
    during_copy.events.also = [&](const Json& e) {
        if (e["type"] == "progress" && !cancel_in_copy) {
            cancel_in_copy = during_copy.session->call("cancel").get<bool>();
            second_start = during_copy.session->call("start").get<bool>();
        }
    };
    ASSERT_TRUE(during_copy.run());
    EXPECT_EQ(cancel_in_copy, false);
    EXPECT_EQ(second_start, false);
    // The refused commands left the run alone, and it finished as usual.
    EXPECT_EQ(during_copy.events.of("done").size(), 1u);

    // No run: cancel ends the program.
    EXPECT_TRUE(during_copy.session->call("cancel").get<bool>());
    EXPECT_EQ(during_copy.quit, 0);
    EXPECT_NE(test::read_file_text(box.logs() + "/setup.log").find("  closed\n"), std::string::npos);

    // Nothing to do, or only a preview: start refuses.
    reg_delete_key(std::string(uninstall_root) + "Quib Ruvo");
    SetupRun nothing(RUVO_FAKE_EDITOR, {});
    EXPECT_EQ(nothing.session->call("init")["mode"], "nothing");
    EXPECT_EQ(nothing.session->call("init")["steps"], Json::array());
    EXPECT_FALSE(nothing.session->call("start").get<bool>());
    // This setup does carry an engine, so it is the preview switch alone that makes \"start\"
    // refuse.
    SetupRun preview(release.setup, {"--fake=failed"});
    EXPECT_EQ(preview.session->call("init")["fake"], "failed");
    EXPECT_FALSE(preview.session->call("start").get<bool>());
}

TEST(Run, CheckStopsWhileTheEditorRunsFromTheInstallFolder) {
    Sandbox box;
    const Release release = test::make_release(box, "0.1.2");
    const std::string dir = box.path("Install");
    const std::string other = box.path("Other");
    fs::create_directories(dir);
    fs::create_directories(other);
    // The copies bear the editor's real name, so what sets the two cases apart is the folder they
    // run from.
    fs::copy_file(RUVO_FAKE_EDITOR, dir + "/quib-ruvo");
    fs::copy_file(RUVO_FAKE_EDITOR, other + "/quib-ruvo");

    struct Case {
        std::string running_in;
        std::string install_in;
        bool stops;
    };
    // The second editor has the same name but runs from a folder the install does not touch, so it
    // must not hold the install up.
    for (const Case& c : {Case{dir, dir, true}, Case{other, box.path("Fresh"), false}}) {
        auto editor = Process::start(c.running_in + "/quib-ruvo", {"60"});
        ASSERT_EQ(editor.index(), 0u);
        SetupRun run(release.setup, {"--dir=" + c.install_in});
        // The start is accepted in both cases, since an open editor is found only by the check
        // step.
        ASSERT_TRUE(run.run());
        ::kill(std::get<0>(editor).pid(), SIGKILL);
        // A killed process still counts as running until it is waited for, so this keeps the first
        // editor from lingering into the second case.
        std::get<0>(editor).wait();
        if (c.stops) {
            EXPECT_EQ(run.events.say("check"), "Ruvo is open. Save your sheets and close Ruvo, then retry.");
            // The run stopped at check, before the engine was written to the runtime folder.
            EXPECT_FALSE(test::exists(box.runtime() + "/quib-ruvo-setup/0.1.2/Ruvo-Engine"));
        } else {
            EXPECT_EQ(run.events.of("done").size(), 1u);
        }
    }
}

// Runs cut short at a chosen point (RUVO_TEST_STOP_AT, which the programs heed only for
// tests), then what the next run finds and makes of it.
struct CutShort {
    Sandbox box;
    // With a file packed after the uninstaller's, as the files are packed in the order of
    // their names.
    Release one = test::make_release(box, "0.1.2", {{"vendor/licence.txt", "licence\n"}});
    Release two = test::make_release(box, "0.2.0");
    std::string dir = box.path("Programs/Ruvo");

    // A run of `program` with the stop asked for; its exit code and what it said.
    std::pair<int, std::string> run(const std::string& program, const std::string& stop = {}) {
        std::optional<test::ScopedEnv> at;
        if (!stop.empty()) at.emplace("RUVO_TEST_STOP_AT", stop);
        const std::string err = box.path("stderr");
        const int code = test::run_program("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>\"" + err + "\"", program,
                                                       "/S", "/D=" + dir});
        return {code, test::read_file_text(err)};
    }
    std::vector<std::string> staged() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(box.path("Programs")))
            if (e.path().filename().string().starts_with(".Ruvo.ruvo-new-")) out.push_back(e.path().string());
        return out;
    }
    // The version the install folder's own record gives.
    std::string files_version() const {
        return Json::parse(test::read_file_text(dir + "/.ruvo-install.json"))["version"];
    }
};

TEST(Run, StagedCopiesOfRunsCutShortAreCleared) {
    CutShort c;
    EXPECT_EQ(c.run(c.two.engine, "extracted").first, 128 + SIGKILL);
    ASSERT_EQ(c.staged().size(), 1u) << "a whole copy is left";
    EXPECT_EQ(c.run(c.one.engine).first, 0);
    EXPECT_EQ(c.staged(), std::vector<std::string>{});
    EXPECT_EQ(c.files_version(), "0.1.2");

    EXPECT_EQ(c.run(c.two.engine, "extracted").first, 128 + SIGKILL);
    ASSERT_EQ(c.staged().size(), 1u);
    EXPECT_EQ(c.run(c.dir + "/uninstall").first, 0);
    EXPECT_EQ(c.staged(), std::vector<std::string>{});
    EXPECT_FALSE(entry());
}

TEST(Run, TheEntryAndTheFilesAgreeAfterARunCutShort) {
    CutShort c;
    // A fresh install killed once its files are in place: no entry yet. An update killed
    // there: the entry still names the older version.
    for (const bool update : {false, true}) {
        if (update) ASSERT_EQ(c.run(c.one.engine).first, 0);
        EXPECT_EQ(c.run(c.two.engine, "swapped").first, 128 + SIGKILL);
        EXPECT_EQ(c.files_version(), "0.2.0");
        // The next run puts the entry right before anything else, and says so, so even
        // that run cut short leaves the two agreeing.
        const auto [code, said] = c.run(c.one.engine, "extracted");
        EXPECT_EQ(code, 128 + SIGKILL);
        EXPECT_NE(said.find("the apps-list entry did not match Ruvo 0.2.0 in " + c.dir), std::string::npos) << said;
        ASSERT_TRUE(entry()) << update;
        EXPECT_EQ(entry()->version, "0.2.0");
        EXPECT_EQ(entry()->dir, c.dir);
        EXPECT_EQ(c.run(c.dir + "/uninstall").first, 0);
    }

    // A removal killed once the files are gone, or once the uninstaller's own file is (the
    // last of them but the install's record), leaves the entry, which the next removal takes
    // away, saying so, and leaves nothing behind.
    for (const char* point : {"files-removed", "uninstaller-removed", "record-removed"}) {
        SCOPED_TRACE(point);
        ASSERT_EQ(c.run(c.one.engine).first, 0);
        EXPECT_EQ(c.run(c.dir + "/uninstall", point).first, 128 + SIGKILL);
        EXPECT_FALSE(test::exists(c.dir + "/quib-ruvo"));
        EXPECT_FALSE(test::exists(c.dir + "/uninstall"));
        ASSERT_TRUE(entry());
        SetupRun removal(RUVO_FAKE_EDITOR, {"--uninstall"});
        ASSERT_TRUE(removal.run());
        EXPECT_EQ(removal.events.say("remove"), "Ruvo's files were gone already; its entry in the apps list is removed now.");
        EXPECT_FALSE(entry());
        EXPECT_FALSE(test::exists(c.dir)) << "what the removal left";
    }
}

TEST(Run, ARemovalCutShortWhileTheFilesGoIsFinishedByTheUninstallersNextRun) {
    // The uninstaller is still there, and its next run finishes the work and says so.
    CutShort c;
    ASSERT_EQ(c.run(c.one.engine).first, 0);
    EXPECT_EQ(c.run(c.dir + "/uninstall", "a-file-removed").first, 128 + SIGKILL);
    ASSERT_TRUE(test::exists(c.dir + "/uninstall"));
    const auto [code, said] = c.run(c.dir + "/uninstall");
    EXPECT_EQ(code, 0);
    EXPECT_NE(said.find("uninstall: a removal of " + c.dir + " was cut short; it is finished now."), std::string::npos)
        << said;
    EXPECT_FALSE(entry());
    EXPECT_FALSE(test::exists(c.dir));
}

TEST(Run, TheUninstallerStartedWithoutSilentSwitchAsksThePerson) {
    // As the apps list starts it. Where no one can be asked (no display here), the answer
    // is No and nothing goes.
    CutShort c;
    ASSERT_EQ(c.run(c.one.engine).first, 0);
    const std::string err = c.box.path("stderr");
    const int code = test::run_program("/bin/sh", {"-c", "exec \"$0\" 2>\"" + err + "\"", c.dir + "/uninstall"});
    EXPECT_EQ(code, 2);
    const std::string said = test::read_file_text(err);
    EXPECT_NE(said.find("Quib Ruvo Setup: Remove Ruvo 0.1.2 from this computer? Your sheets are kept."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("uninstall: the removal was declined; nothing was removed."), std::string::npos) << said;
    EXPECT_TRUE(entry());
    for (const char* name : {"quib-ruvo", "uninstall", ".ruvo-install.json"}) EXPECT_TRUE(test::exists(c.dir + "/" + name)) << name;
}

TEST(Run, TheUninstallerTakesNothingWhileRuvoRunsFromItsFolder) {
    CutShort c;
    ASSERT_EQ(c.run(c.one.engine).first, 0);
    auto editor = Process::start(c.dir + "/quib-ruvo", {"60"});
    ASSERT_EQ(editor.index(), 0u);
    ASSERT_TRUE(test::eventually([&] { return running_from("quib-ruvo", c.dir + "/"); }));
    const auto [code, said] = c.run(c.dir + "/uninstall");
    ::kill(std::get<0>(editor).pid(), SIGKILL);
    std::get<0>(editor).wait();
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("uninstall: Ruvo is open; save your sheets and close Ruvo, then retry"), std::string::npos) << said;
    EXPECT_TRUE(entry());
    EXPECT_TRUE(test::exists(c.dir + "/page/index.html"));
    EXPECT_TRUE(test::exists(c.dir + "/uninstall"));
}

TEST(Run, TwoInstallsAtOnceTakeTurns) {
    CutShort c;
    // The first stops just before it writes its entry; the second, started then, must
    // wait for it rather than finish first and have its entry overwritten.
    std::optional<test::ScopedEnv> pause;
    pause.emplace("RUVO_TEST_STOP_AT", "swapped:pause");
    auto first = Process::start(c.one.engine, {"/S", "/D=" + c.dir});
    pause.reset();
    ASSERT_EQ(first.index(), 0u);
    const pid_t first_pid = std::get<0>(first).pid();
    const auto state = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
    };
    ASSERT_TRUE(test::eventually([&] { return state(first_pid) == 'T'; }));
    auto second = Process::start(c.two.engine, {"/S", "/D=" + c.dir});
    ASSERT_EQ(second.index(), 0u);
    // Given time to finish were it not waiting (with the turns kept it never is).
    test::eventually([&] { return std::get<0>(second).poll().ended; }, std::chrono::seconds(2));
    ::kill(first_pid, SIGCONT);
    EXPECT_EQ(std::get<0>(first).wait().code, 0);
    EXPECT_EQ(std::get<0>(second).wait().code, 0);
    ASSERT_TRUE(entry());
    EXPECT_EQ(entry()->version, c.files_version());
}

TEST(Run, InstallFolderNotYetThereIsAskedOfItsParentAndNamedInTheLog) {
    Sandbox box;
    const Release release = test::make_release(box, "0.1.2");
    // None of these three folders exists, so free space can be asked only of a parent that does.
    const std::string dir = box.path("not/yet/here");
    SetupManifest huge = release.payload.manifest;
    // Doubled by the space rule, this comes to 2^61 bytes, or about 2^41 MB.
    huge.unpacked_bytes = std::uint64_t(1) << 60;  // more than any disk here
    const std::string setup = test::make_setup(box, "huge", test::read_file_text(release.engine), huge);
    SetupRun run(setup, {"--dir=" + dir});
    ASSERT_TRUE(run.run());
    // Worked out with the setup's own functions, so the log line and the sentence must both show
    // the very figure that the check compared.
    const std::string wanted = std::to_string(whole_mb(space_wanted(huge.unpacked_bytes, huge.size)));
    // Only the end of the free-space figure is matched, since the number depends on the disk. The
    // folder named is the one asked for, not the parent that was measured.
    EXPECT_TRUE(run.events.logged(" MB free at " + dir + ", " + wanted + " MB wanted"));
    EXPECT_NE(run.events.say("check").find("Ruvo needs about " + wanted + " MB free on this drive, and it has "),
              std::string::npos);
}

TEST(Steps, InstallFolderByTheSwitchTheEntryOrTheDataFolder) {
    Sandbox box;
    Shared shared;
    // Each assignment below adds a stronger source without clearing the weaker one: the data
    // folder is used when nothing else is set, the entry's folder replaces it, and the chosen
    // folder beats both.
    EXPECT_EQ(install_dir(shared), box.data() + "/Quib Ruvo");
    shared.installed = Installed{"0.1.0", "/opt/ruvo"};
    EXPECT_EQ(install_dir(shared), "/opt/ruvo");
    shared.dir = "/chosen";
    EXPECT_EQ(install_dir(shared), "/chosen");
}

}  // namespace
}  // namespace ruvo::setup
