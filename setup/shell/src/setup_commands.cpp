/*
 * Answers the window's commands through a table of names, with the run's state held in Shared. The
 * start command claims the running flag and puts run_steps on a thread that reports through the
 * window's emit hook, while cancel leaves a request in a shared flag. The session must outlive
 * that thread, so its destructor joins it.
 */
#include "setup/shell/src/setup_commands.h"

#include <filesystem>

#include "setup/shell/src/setup_process.h"
#include "setup/shell/src/steps.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

SetupSession::SetupSession(Shared& shared, WindowHooks hooks)
    : shared_(shared), hooks_(std::move(hooks)) {
    // The entries capture this, so copies of them taken through commands() must not be called
    // after the session is gone.
    commands_["init"] = [this](const Json&) { return init(); };
    commands_["start"] = [this](const Json&) { return Json(start()); };
    commands_["cancel"] = [this](const Json&) { return Json(cancel()); };
    commands_["open_logs"] = [this](const Json&) { return open_logs(); };
    commands_["open_ruvo"] = [this](const Json&) { return open_ruvo(); };
    commands_["minimise"] = [this](const Json&) {
        if (hooks_.minimise) hooks_.minimise();
        return Json(nullptr);
    };
}

// Waits without asking the run to cancel, so destruction can take as long as the run has left.
SetupSession::~SetupSession() {
    join_run();
}

void SetupSession::join_run() {
    if (!runner_.joinable()) return;
    // Called from the run's own thread (a window answering its last event there): that
    // thread is ending, so it is let go rather than waited for.
    if (runner_.get_id() == std::this_thread::get_id())
        runner_.detach();
    else
        runner_.join();
}

Json SetupSession::call(std::string_view name, const Json& args) const {
    const auto found = commands_.find(name);
    if (found == commands_.end()) throw SetupError("Unknown command " + std::string(name) + ".");
    return found->second(args);
}

Json SetupSession::init() const {
    Json steps = Json::array();
    for (const auto& step : steps_for(shared_.mode))
        steps.push_back({{"id", step.id}, {"title", step.title}});
    const auto or_null = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
    return {{"mode", mode_name(shared_.mode)},
            {"fake", or_null(shared_.fake)},
            {"version", shared_.payload ? Json(shared_.payload->manifest.version) : Json(nullptr)},
            {"previous", shared_.installed ? Json(shared_.installed->version) : Json(nullptr)},
            {"steps", steps},
            {"logPath", shared_.log_path}};
}

bool SetupSession::start() {
    if (shared_.mode == Mode::nothing || shared_.fake) return false;
    // Testing and claiming the flag in one atomic step lets only one of two simultaneous starts
    // through.
    if (shared_.running.exchange(true)) return false;
    // Cleared only after the claim, so a refused start cannot wipe out a cancel meant for the run
    // in progress.
    shared_.cancel.store(false);
    // The previous run has ended (the flag was clear), so its thread is finishing.
    join_run();
    runner_ = std::thread([this] { run_steps(shared_, hooks_.emit ? &hooks_.emit : nullptr); });
    return true;
}

bool SetupSession::cancel() {
    if (shared_.running.load()) {
        const std::string step = shared_.current_step();
        // These two steps cannot be cancelled: the answer is false and the run goes on. In other
        // steps true means only that the request was recorded, not that the run has stopped.
        if (step == "copy" || step == "remove") return false;
        shared_.cancel.store(true);
        return true;
    }
    // With no run in progress, cancel means closing the window.
    shared_.log.line("closed");
    if (hooks_.quit) hooks_.quit(0);
    return true;
}

Json SetupSession::open_logs() {
    if (auto error = show_in_file_manager(shared_.log_path))
        throw SetupError("The log's folder did not open: " + std::string(error->what()) + ".");
    return nullptr;
}

Json SetupSession::open_ruvo() {
    std::optional<std::string> program = shared_.program_path();
    // The program path known to this session comes first; the installed record is consulted only
    // when there is none.
    if (!program)
        if (const auto found = read_installed(shared_.key()))
            program = path_text(as_path(found->dir) / as_path(shared_.exe()));
    if (!program) throw SetupError("Ruvo was not found on this computer.");
    if (auto error = start_detached(*program, {})) throw SetupError("Ruvo did not start: " + std::string(error->what()) + ".");
    shared_.log.line("opened " + *program);
    // Reached only once the program has started, so a failed start leaves the window open to show
    // the error.
    if (hooks_.quit) hooks_.quit(0);
    return nullptr;
}

}  // namespace ruvo::setup
