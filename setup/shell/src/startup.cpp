/*
 * Takes the installer from its arguments to an exit code. setup_main fills the shared state, hands
 * a silent install straight to the engine, and otherwise takes the mutex before it tries the
 * window. When no window can be had, the mode and the payload choose between a removal confirmed
 * in a message box, a plain message, and the engine run with the setup's own arguments.
 */
#include "setup/shell/src/startup.h"

#include "setup/shell/src/message_box.h"
#include "setup/shell/src/setup_mutex.h"
#include "setup/shell/src/setup_process.h"
#include "setup/shell/src/setup_window.h"
#include "setup/shell/src/steps.h"
#include "shell/src/text.h"

namespace ruvo::setup {

int hand_over(Shared& shared) {
    if (!shared.payload) return 2;
    const auto own = open_for_reading(shared.own_path);
    std::string error;
    std::string path;
    FileHandle engine;
    if (own.index() == 1) {
        error = std::get<1>(own).what();
    } else if (auto where = engine_path(*shared.payload); !is_path(where)) {
        error = std::get<1>(where).what();
    } else {
        path = std::get<0>(where);
        auto unpacked = unpack_engine(std::get<0>(own).get(), *shared.payload, path);
        if (unpacked.index() == 1)
            error = std::get<1>(unpacked).what();
        else
            engine = std::move(std::get<0>(unpacked));
    }
    // The ways to fail above meet in `error`; when none was taken, `path` and `engine` are both
    // set.
    if (!error.empty()) {
        shared.log.line("hand-over: " + error);
        return 2;
    }
    shared.log.line("hand-over: " + path + " " + join_args(shared.args));
    // `engine` stays open until this function returns, so the file is held through the whole wait.
    auto started = Process::start_fd(engine.get(), path, shared.args);
    if (started.index() == 1) return 1;
    const auto status = std::get<0>(started).wait();
    if (status.error || !status.ended) return 1;
    // The engine's code is passed on unchanged, so a 1 or 2 may also be its own.
    return status.code;
}

int windowless_removal(Shared& shared) {
    const std::string name = shared.installed ? "Ruvo " + shared.installed->version : "Ruvo";
    if (!message_box("Remove " + name + " from this computer? Your sheets are kept.",
                     BoxIcon::question, true)) {
        shared.log.line("no window: the removal was declined");
        return 1;
    }
    // run_steps clears this flag at each of its returns but does not set it; the null sender means
    // that the events are dropped and the log alone tells of the run.
    shared.running.store(true);
    const RunResult result = run_steps(shared, nullptr);
    if (result.end == RunEnd::done) {
        message_box("Ruvo has been removed. Your sheets are kept.", BoxIcon::information);
        return 0;
    }
    message_box(result.say + "\n\nThe log: " + shared.log_path, BoxIcon::information);
    return 1;
}

namespace {

int windowless_road(Shared& shared) {
    // The mode is asked before the payload, so a setup that carries an engine still removes in
    // uninstall mode.
    if (shared.mode == Mode::uninstall) {
        shared.log.line("no WebView2 runtime: no window (Remove)");
        return windowless_removal(shared);
    }
    if (!shared.payload) {
        shared.log.line("no WebView2 runtime: no window (Say)");
        message_box("Quib Ruvo Setup needs Microsoft Edge WebView2, which this computer does not have.",
                    BoxIcon::information);
        return 0;
    }
    shared.log.line("no WebView2 runtime: no window (HandOver)");
    return hand_over(shared);
}

}  // namespace

int setup_main(const std::string& own_path, const std::vector<std::string>& args) {
    Shared shared;
    make_shared(shared, own_path, args);
    shared.log.line("Quib Ruvo Setup " + std::string(setup_version) + " starting: " +
                    std::string(mode_name(shared.mode)) + ", engine " +
                    some_or_none(shared.payload ? std::optional(shared.payload->manifest.version)
                                                : std::nullopt) +
                    ", here " +
                    some_or_none(shared.installed ? std::optional(shared.installed->version)
                                                  : std::nullopt));
    // This comes before the mutex, so a silent install neither takes it nor shows its message.
    if (shared.silent_switch && !shared.uninstall_switch) return hand_over(shared);

    // A local here, so the mutex is held through the window and the windowless roads alike.
    SetupMutex mutex;
    if (!mutex.take()) {
        message_box("Quib Ruvo Setup is already open.", BoxIcon::information);
        // Nothing was done: a caller waiting on this start must not read it as success.
        return 1;
    }
    // With `fake` set, the window is tried even when no web view is found.
    if (!webview2_present() && !shared.fake) return windowless_road(shared);
    if (const auto code = run_setup_window(shared)) return *code;
    // The window could not be opened: the same roads as without a web view.
    shared.log.line("the window did not open");
    return windowless_road(shared);
}

}  // namespace ruvo::setup
