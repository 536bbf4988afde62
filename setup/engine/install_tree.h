// Puts a carried tree in place as one change: the files are written into a new folder
// beside the install folder and flushed, and only then take its place, so a failure
// midway leaves the old install as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/engine/carried.h"
#include "setup/shell/src/payload.h"

namespace ruvo::setup {

// Unpacks the carried files from `engine_file` into `folder` (which must not exist);
// the relative paths of the files written, all flushed to the disk. Throws
// std::runtime_error with the reason.
std::vector<std::string> extract_tree(const std::string& engine_file, const CarriedTree& tree,
                                      const std::string& folder);

// Whether `folder` may be given over to the install: missing, empty, or holding an
// earlier install's record.
bool folder_is_ours(const std::string& folder);

// A name for a folder beside `target` that no other run of the engine uses:
// "." + the target's name + `kind` + a random part.
std::string beside_name(const std::string& target, const std::string& kind);

// Replaces `target` (when it exists) with the finished `staged` folder. Files in the old
// folder that no install wrote (a sheet saved there, say) move into the new one; the old
// install's files are removed, or, while `exe` runs from them, moved aside to be removed
// by a later run. Throws std::runtime_error; the old install is untouched then.
void swap_into_place(const std::string& staged, const std::string& target, const std::string& exe);

// The kind of the staged folder a run writes the new install into (beside_name).
inline constexpr std::string_view staged_kind = ".ruvo-new-";

// Removes folders set aside by earlier runs that nothing runs from any more, and the
// staged copies of runs that were cut short. Only with the InstallLock held: a staged
// copy is then never another run's that is still writing it.
void remove_set_aside(const std::string& target, const std::string& exe);

// Held for a whole run of the engine or the uninstaller: runs on the folders beside
// `target` (its parent's) go one after another, so two installs at once cannot leave the
// apps-list entry naming one version and the files another. Waits for its turn; where no
// lock can be made the run goes on alone.
class InstallLock {
  public:
    explicit InstallLock(const std::string& target);
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

  private:
    FileHandle held_;  // a lock on the parent folder, or the session's mutex on Windows
};

// For tests only, and inert unless RUVO_TEST_STOP_AT names `point`: the run is killed
// there ("point"), or stopped until continued ("point:pause"), as a person or the system
// might cut it short.
void stop_here_for_tests(std::string_view point);

// The platform's own steps, one source each.
// Flushes every file under `folder` to the disk; throws std::runtime_error.
void flush_tree(const std::string& folder);
// Exchanges two folders' places, as one step where the system can; afterwards `target`
// holds what `staged` held and `staged` the old target. Throws std::runtime_error with
// both left as they were.
void exchange_folders(const std::string& staged, const std::string& target);

}  // namespace ruvo::setup
