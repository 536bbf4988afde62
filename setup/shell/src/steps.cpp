/*
 * Carries out an install or a removal as a list of named steps. run_steps takes the list for the
 * mode and, for each step, records it as the current one, reports it as running, lets Run::step do
 * the work and reports how it ended; the first failure ends the run. The steps pass little on:
 * unpack leaves the engine's open handle in Run for copy, and copy leaves the editor's path in
 * Shared, while later steps read the computer's own entry again. run_installer starts the engine
 * or the uninstaller and polls it until it ends.
 */
#include "setup/shell/src/steps.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "setup/shell/src/registry.h"
#include "setup/shell/src/setup_process.h"
#include "shell/src/command.h"
#include "shell/src/data_folder.h"
#include "shell/src/text.h"

namespace ruvo::setup {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view no_installer = "This copy of Setup carries no installer.";
constexpr std::string_view ruvo_open = "Ruvo is open. Save your sheets and close Ruvo, then retry.";
constexpr std::string_view entry_missing =
    "Ruvo's entry in the apps list is missing. Retry writes it again.";
constexpr std::string_view not_installed = "Ruvo is not installed on this computer.";
// The apps-list entry holds the install folder as text: a folder whose name is not UTF-8
// would be recorded as another folder, which the uninstaller would then empty.
constexpr std::string_view folder_not_text =
    "Ruvo can only be installed in a folder whose name is UTF-8 text. Choose another folder with --dir.";
// The pause between two looks at a started program, and between two looks at what a removal has
// left.
constexpr auto poll_interval = std::chrono::milliseconds(300);

// `say` is the sentence for the person whether the step was done or failed; a failed step's
// sentence also becomes the result of the run.
struct Outcome {
    bool done = true;
    std::string say;
};
Outcome done(std::string say) {
    return {true, std::move(say)};
}
Outcome failed(std::string say) {
    return {false, std::move(say)};
}

// The steady clock never runs backwards, so a `since` taken earlier gives no negative count for
// the cast to turn into a huge one.
std::uint64_t elapsed_ms(Clock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// One run: the shared state, the window's sender (or none), and the engine as proved by
// the unpack step, kept open so that the copy step starts that very file.
class Run {
  public:
    // The sender is kept as a pointer, so it must outlive the Run; null drops the events and
    // leaves the log file as the only record.
    Run(Shared& shared, const Emit* emit) : s_(shared), emit_(emit) {}

    void log(const std::string& line) {
        s_.log.line(line);
        send({{"type", "log"}, {"line", line}});
    }
    void send(const Json& event) {
        if (emit_) (*emit_)(event);
    }

    Outcome step(std::string_view id);

  private:
    Outcome check_install();
    Outcome check_uninstall();
    Outcome unpack();
    Outcome copy();
    Outcome register_entries();
    Outcome verify();
    Outcome remove();
    Outcome tidy();

    std::optional<std::string> run_installer(const std::string& id, const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::optional<std::string>& folder,
                                             std::uint64_t total);

    Shared& s_;
    const Emit* emit_;
    FileHandle engine_;
};

// An id not named here falls through to tidy, so a new step needs its own line as well as its
// place in steps_for.
Outcome Run::step(std::string_view id) {
    if (id == "check") return s_.mode == Mode::uninstall ? check_uninstall() : check_install();
    if (id == "unpack") return unpack();
    if (id == "copy") return copy();
    if (id == "register") return register_entries();
    if (id == "verify") return verify();
    if (id == "remove") return remove();
    return tidy();
}

Outcome Run::tidy() {
    // The removal keeps the editor's own folder: it holds the recovery copies of words not
    // saved yet, which the person may still want; the log says where it is.
    try {
        log("tidy: Ruvo's data folder is kept, with any recovery copies of unsaved words: " +
            data_folder_path());
    } catch (const CommandError& e) {
        // Not knowing the folder changes the log line alone; the step is still done.
        log(std::string("tidy: Ruvo's data folder is kept; where it is is not known: ") + e.what());
    }
    return done("Ruvo is off the Start menu and the apps list.");
}

// Changes nothing on the computer: it tests what would make the later steps fail, and words its
// answer by what was installed at start-up.
Outcome Run::check_install() {
    if (!s_.payload) return failed(std::string(no_installer));
    const auto& m = s_.payload->manifest;
    const std::string dir = install_dir(s_);
    if (utf8_error(dir)) return failed(std::string(folder_not_text));
    if (running_from(m.exe, dir)) return failed(std::string(ruvo_open));

    // The space is asked of the nearest folder that exists.
    std::error_code ec;
    fs::path probe = as_path(dir);
    bool skip = false;
    // A folder that cannot be looked at counts as missing and is climbed past too. For /a/b/c with
    // only /a there, the probe goes /a/b/c, /a/b, /a and stops.
    while (!fs::exists(probe, ec) || ec) {
        // A root is its own parent and a bare relative name has none; without this test the climb
        // would never end on a drive that is not there.
        if (!probe.has_parent_path() || probe.parent_path() == probe) {
            skip = true;
            break;
        }
        probe = probe.parent_path();
    }
    const auto free = skip ? std::nullopt : free_bytes(path_text(probe));
    // When the free space is not known, the step goes on without comparing.
    if (free) {
        const std::uint64_t wanted = space_wanted(m.unpacked_bytes, m.size);
        log("check: " + std::to_string(whole_mb(*free)) + " MB free at " + dir + ", " +
            std::to_string(whole_mb(wanted)) + " MB wanted");
        if (auto shortfall = space_shortfall(*free, m.unpacked_bytes, m.size))
            return failed(*shortfall);
    }
    if (!s_.installed) return done("Ready for Ruvo " + m.version + ".");
    // Versions are compared for equality only, so an older setup over a newer editor also says
    // that it will be updated.
    if (s_.installed->version != m.version)
        return done("Ruvo " + s_.installed->version + " is here and will be updated.");
    return done("Ruvo " + s_.installed->version + " is here and will be installed again.");
}

Outcome Run::check_uninstall() {
    // The entry is read afresh and not taken from s_.installed, so a repeated check sees the
    // computer as it is now.
    const auto found = read_installed(s_.key());
    if (!found) return failed(std::string(not_installed));
    if (running_from(s_.exe(), found->dir)) return failed(std::string(ruvo_open));
    return done("Ruvo " + found->version + " will be removed. Your sheets are kept.");
}

// Takes the engine out of the setup's own file to the path engine_path gives, and keeps the open
// handle in engine_ for the copy step. The path itself is not kept: copy and verify work it out
// again from the payload.
Outcome Run::unpack() {
    if (!s_.payload) return failed(std::string(no_installer));
    const auto& m = s_.payload->manifest;
    const auto own = open_for_reading(s_.own_path);
    if (own.index() == 1)
        return failed("Setup could not read itself: " + std::string(std::get<1>(own).what()) + ".");
    const auto where = engine_path(*s_.payload);
    std::string error;
    if (is_path(where)) {
        auto unpacked = unpack_engine(std::get<0>(own).get(), *s_.payload, std::get<0>(where));
        if (unpacked.index() == 0)
            engine_ = std::move(std::get<0>(unpacked));
        else
            error = std::get<1>(unpacked).what();
    } else {
        error = std::get<1>(where).what();
    }
    // Each cause collected in `error` gives the person the same sentence; the exact one goes to
    // the log.
    if (!error.empty()) {
        log("unpack: " + error);
        return failed("This copy of Setup is damaged. Download it again.");
    }
    log("unpack: " + m.engine + " (" + std::to_string(whole_mb(m.size)) + " MB) at " +
        std::get<0>(where));
    return done("The download is whole.");
}

// Runs the engine silently, then judges by what the computer shows and not by the exit code: the
// apps-list entry must carry the payload's version, and the editor's file must be in the folder
// that the entry names.
Outcome Run::copy() {
    if (!s_.payload) return failed(std::string(no_installer));
    const auto& m = s_.payload->manifest;
    const std::string dir = install_dir(s_);
    // Asked again although the check step did so, since Ruvo may have been opened in the meantime.
    if (running_from(m.exe, dir)) return failed(std::string(ruvo_open));
    // For an editor already in D:\Ruvo the arguments become /S /UPDATE /D=D:\Ruvo; when none was
    // found at start-up, /UPDATE is left out.
    std::vector<std::string> args{"/S"};
    if (s_.installed) args.emplace_back("/UPDATE");
    args.push_back("/D=" + dir);
    const auto where = engine_path(*s_.payload);
    const std::string program = is_path(where) ? std::get<0>(where) : std::get<1>(where).what();
    auto error = run_installer("copy", program, args, dir, m.unpacked_bytes);
    // The engine's file is let go once it has run: Windows deletes no file held open, and
    // the verify step deletes the engine's folder.
    engine_ = FileHandle();
    if (error) return failed(*error);

    const auto found = read_installed(m.key);
    std::error_code ec;
    const fs::path editor = found ? as_path(found->dir) / as_path(m.exe) : fs::path();
    if (found && found->version == m.version && fs::exists(editor, ec)) {
        s_.set_program_path(path_text(editor));
        log("copy: Ruvo " + m.version + " at " + found->dir);
        // At least 1, because whole_mb gives 0 for a folder under half a megabyte.
        return done(std::to_string(std::max<std::uint64_t>(1, whole_mb(count_files(found->dir).bytes))) +
                    " MB");
    }
    log("copy: after the run this computer says " +
        (found ? "Some(Installed { version: " + quote_text(found->version) + ", dir: " +
                     quote_text(found->dir) + " })"
               : std::string("None")));
    return failed("Ruvo was not installed. The details say how far it got.");
}

// The apps-list entry decides between done and failed; a missing shortcut, or a setup without a
// payload, only changes the sentence.
Outcome Run::register_entries() {
    if (!read_installed(s_.key())) return failed(std::string(entry_missing));
    std::error_code ec;
    if (s_.payload)
        if (const auto shortcut = shortcut_path(s_.payload->manifest.shortcut);
            shortcut && fs::exists(as_path(*shortcut), ec))
            return done("Ruvo is on the Start menu.");
    return done("Ruvo is in the apps list.");
}

Outcome Run::verify() {
    if (!s_.payload) return failed(std::string(no_installer));
    const auto& m = s_.payload->manifest;
    const auto found = read_installed(m.key);
    if (!found) return failed(std::string(entry_missing));
    const FolderCount count = count_files(found->dir);
    log("verify: " + std::to_string(count.files) + " files, " + std::to_string(count.bytes) +
        " bytes; the build had at least " + std::to_string(m.unpacked_files) + " and " +
        std::to_string(m.unpacked_bytes));
    // Both numbers are lower bounds: files that were in the folder before count too, and extra
    // ones do no harm, but a shortfall in either fails the step.
    if (count.files < m.unpacked_files || count.bytes < m.unpacked_bytes)
        return failed("Some of Ruvo's files are missing. Retry copies them again.");
    // Reached only when the counts hold, so a failed verify leaves the unpacked engine on disk.
    // Errors in `ec` are dropped: a leftover folder does not undo an install that is in place.
    if (const auto where = engine_path(*s_.payload); is_path(where)) {
        std::error_code ec;
        const fs::path version_folder = as_path(std::get<0>(where)).parent_path();
        fs::remove_all(version_folder, ec);
        // The folder of unpacked engines too, when no other version waits in it.
        fs::remove(version_folder.parent_path(), ec);
    }
    return done("Every file is in place.");
}

// The install's record, once every file it lists is gone, and the folder once it is then
// empty: what a removal cut short after the uninstaller's own file leaves. A record that
// still lists a file present stays, so that a later install can take the folder over.
void remove_spent_record(const fs::path& folder) {
    const fs::path record = folder / ".ruvo-install.json";
    std::error_code ec;
    // Without a record the loop is skipped and the folder is still removed if it is empty.
    if (std::ifstream in(record); in) {
        try {
            // A link counts as present even when its target is gone, as symlink_status does not
            // follow it. One listed name still there keeps both the record and the folder.
            for (const auto& name : nlohmann::json::parse(in).at("files"))
                if (fs::exists(fs::symlink_status(folder / as_path(name.get<std::string>()), ec))) return;
        } catch (const std::exception&) {
            return;  // not a record the engine wrote
        }
        // Windows would refuse to delete the record while this stream has it open.
        in.close();
        fs::remove(record, ec);
    }
    fs::remove(folder, ec);  // only when nothing else is in it
}

Outcome Run::remove() {
    const auto found = read_installed(s_.key());
    if (!found) return failed(std::string(not_installed));
    // A folder given with --dir wins over the one in the entry, and the uninstaller is then looked
    // for there.
    const std::string folder = s_.dir.value_or(found->dir);
    if (running_from(s_.exe(), folder)) return failed(std::string(ruvo_open));
    const std::string program = path_text(as_path(folder) / as_path(s_.uninstaller()));
    {
        // A removal cut short after the files went but before the entry did: the entry is
        // all that is left, and no uninstaller is there to take it away.
        std::error_code ec;
        const auto there = [&](const std::string& name) {
            return fs::exists(fs::symlink_status(as_path(folder) / as_path(name), ec));
        };
        // Both must be missing to take this way; if either is left, the uninstaller is started as
        // usual.
        if (!there(s_.uninstaller()) && !there(s_.exe())) {
            try {
                // The entry goes before the record: when it cannot be deleted, the step fails with
                // the record and the folder untouched, and a retry finds the same state.
                reg_delete_key(std::string(uninstall_root) + s_.key());
            } catch (const std::exception& e) {
                return failed(e.what());
            }
            remove_spent_record(as_path(folder));
            log("remove: Ruvo's files in " + folder + " were gone already; its entry is removed now");
            return done("Ruvo's files were gone already; its entry in the apps list is removed now.");
        }
    }
    // No folder is passed, so a removal sends no progress events and the total of 0 is not used.
    if (auto error = run_installer("remove", program, {"/S"}, std::nullopt, 0))
        return failed(*error);
    // The uninstaller may hand its work to a copy of itself and end at once, so only
    // what the computer shows counts.
    const auto deadline = Clock::now() + s_.removal_wait;
    // Done needs both the entry and the uninstaller's file gone. The wait is counted from the end
    // of the started process: with the default 120 seconds and a look every 300 ms, that is at
    // most about 400 looks.
    for (;;) {
        if (Clock::now() > deadline) return failed("Ruvo was not removed. The details say how far it got.");
        std::error_code ec;
        const bool program_there = fs::exists(fs::symlink_status(as_path(program), ec));
        if (!read_installed(s_.key()) && !program_there) return done("Ruvo's files are gone.");
        std::this_thread::sleep_for(poll_interval);
    }
}

// Gives an error only when the program could not be started or asked about. A failing exit code is
// logged and still gives none, so the caller must look at the computer to learn whether the work
// was done.
std::optional<std::string> Run::run_installer(const std::string& id, const std::string& program,
                                              const std::vector<std::string>& args,
                                              const std::optional<std::string>& folder,
                                              std::uint64_t total) {
    log(id + ": " + program + (args.empty() ? "" : " " + join_args(args)));
    // The engine is started as the file the unpack step proved; the uninstaller by its name.
    auto started = id == "copy" && engine_ ? Process::start_fd(engine_.get(), program, args)
                                           : Process::start(program, args);
    if (started.index() == 1)
        return "Setup could not start the installer: " + std::string(std::get<1>(started).what()) + ".";
    Process& process = std::get<0>(started);
    // There is no time limit here, and `cancel` is not looked at: a started installer is left to
    // reach its own end.
    for (;;) {
        const auto status = process.poll();
        if (status.error)
            return "Setup lost track of the installer: " + std::string(status.error->what()) + ".";
        if (status.ended) {
            log(id + ": the installer ended, " + exit_status_text(status.code));
            return std::nullopt;
        }
        if (folder) {
            const std::uint64_t bytes = count_files(*folder).bytes;
            // On an update the old files count from the first look, so the sum can pass the total;
            // 130 MB found against a total of 100 MB is sent as 100.
            send({{"type", "progress"}, {"id", id}, {"done", std::min(bytes, total)}, {"total", total}});
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

}  // namespace

// The ids are a contract: Run::step and running_words choose by them, run_installer is given two
// of them, and the events carry them. Change them together. The order counts too, as copy uses the
// handle that unpack leaves.
std::vector<StepInfo> steps_for(Mode mode) {
    switch (mode) {
        case Mode::install:
        case Mode::update:
            return {{"check", "Checking this computer"},
                    {"unpack", "Unpacking"},
                    {"copy", "Copying Ruvo's files"},
                    {"register", "Start menu and apps list"},
                    {"verify", "Checking the install"}};
        case Mode::uninstall:
            return {{"check", "Checking this computer"},
                    {"remove", "Removing Ruvo's files"},
                    {"tidy", "Start menu and apps list"}};
        // With an empty list run_steps goes straight to its done end.
        case Mode::nothing: return {};
    }
    return {};
}

std::string_view running_words(std::string_view id) {
    if (id == "check") return "Looking at what is here.";
    if (id == "unpack") return "Checking the download.";
    if (id == "copy") return "Putting Ruvo in place.";
    if (id == "register") return "Looking for Ruvo's entries.";
    if (id == "verify") return "Counting Ruvo's files.";
    if (id == "remove") return "Taking Ruvo off this computer.";
    return "Looking for what is left.";
}

// Rounds to the nearest 1048576 bytes, halves upward: 1572864 is 1 with 524288 left over, which
// gives 2, and one byte less gives 1.
std::uint64_t whole_mb(std::uint64_t bytes) {
    // (bytes + 524288) / 1048576 without overflowing near the top of the range.
    return bytes / 1048576 + (bytes % 1048576 >= 524288 ? 1 : 0);
}

// Twice the unpacked size plus the engine: 300 MB unpacked with a 100 MB engine wants 700 MB.
std::uint64_t space_wanted(std::uint64_t unpacked_bytes, std::uint64_t engine_size) {
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    // Tested before the sum, since unsigned overflow would wrap to a small number and let a full
    // drive pass. The second test is reached only when the doubling cannot overflow.
    if (unpacked_bytes > top / 2 || 2 * unpacked_bytes > top - engine_size) return top;
    return 2 * unpacked_bytes + engine_size;
}

std::optional<std::string> space_shortfall(std::uint64_t free, std::uint64_t unpacked_bytes,
                                           std::uint64_t engine_size) {
    const std::uint64_t wanted = space_wanted(unpacked_bytes, engine_size);
    // Exactly enough is enough. The comparison is in bytes and the sentence in rounded MB, so a
    // drive one byte short of 700 MB is refused with 700 in both places.
    if (free >= wanted) return std::nullopt;
    return "Ruvo needs about " + std::to_string(whole_mb(wanted)) +
           " MB free on this drive, and it has " + std::to_string(whole_mb(free)) + " MB.";
}

// The order is --dir, then the folder found at start-up, then a folder named by the key under the
// local application data. The check and copy steps both ask here, so they agree on the folder.
std::string install_dir(const Shared& shared) {
    if (shared.dir) return *shared.dir;
    if (shared.installed) return shared.installed->dir;
    const auto base = local_app_data();
    // An empty base counts as none; joined to the key it would give a bare relative name, which
    // depends on the current folder.
    return path_text(as_path(base && !base->empty() ? *base : temp_folder()) / as_path(shared.key()));
}

// A negative code is printed as its 32 bits, the form in which Windows failures are known:
// -1073741819 becomes 0xc0000005. That takes ten characters and the closing null, so 16 are
// enough.
std::string exit_status_text(int code) {
    if (code >= 0) return "exit code: " + std::to_string(code);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(code));
    return std::string("exit code: ") + text;
}

// The caller sets `running` before the call, and each return here clears it. The result tells the
// end to a caller that has no sender.
RunResult run_steps(Shared& shared, const Emit* emit) {
    Run run(shared, emit);
    const auto started = Clock::now();
    for (const auto& info : steps_for(shared.mode)) {
        // The one place where a cancel is heeded: between steps. A step under way is finished
        // first, and a cancel that comes during the last step has no effect on this run.
        if (shared.cancel.load()) {
            run.log("cancelled");
            run.send({{"type", "cancelled"}});
            shared.running.store(false);
            return {RunEnd::cancelled, {}};
        }
        shared.set_current_step(info.id);
        const std::string words(running_words(info.id));
        run.log(info.id + ": running");
        run.send({{"type", "step"}, {"id", info.id}, {"state", "running"}, {"say", words}});
        const auto step_started = Clock::now();
        Outcome outcome = run.step(info.id);
        const std::uint64_t ms = elapsed_ms(step_started);
        if (outcome.done) {
            run.log(info.id + ": done in " + std::to_string(ms) + " ms: " + outcome.say);
            run.send({{"type", "step"}, {"id", info.id}, {"state", "done"}, {"say", outcome.say}, {"ms", ms}});
            continue;
        }
        run.log(info.id + ": failed after " + std::to_string(ms) + " ms: " + outcome.say);
        run.send({{"type", "step"}, {"id", info.id}, {"state", "failed"}, {"say", outcome.say}, {"ms", ms}});
        run.send({{"type", "failed"}, {"id", info.id}});
        shared.set_current_step({});
        shared.running.store(false);
        // The sentence is returned as well as sent, because windowless_removal has no events to
        // read it from and shows it in a message box.
        return {RunEnd::failed, outcome.say};
    }
    shared.set_current_step({});
    shared.running.store(false);
    run.log("ready");
    run.send({{"type", "done"}, {"ms", elapsed_ms(started)}});
    return {RunEnd::done, {}};
}

}  // namespace ruvo::setup
