// Starting programs: the engine and the uninstaller, which are waited for, and the
// editor and the file manager, which are not. Arguments are passed one by one; no shell
// ever reads them (on Windows each is quoted by the system's command-line rules). A name
// without a folder is looked up in PATH.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/src/native_handle.h"
#include "shell/src/system_error.h"

namespace ruvo::setup {

// The file handle of a program proved before it is started (see payload.h).
using ProgramFile = RawHandle;

class Process {
  public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Starts `path` with `args`; the answer is the process or the system's failure.
    static std::variant<Process, SystemError> start(const std::string& path,
                                                    const std::vector<std::string>& args);
    // Starts the very file open at `file`, whose path is `name`, so that no other file
    // that takes its name meanwhile can be started instead. (On Windows the open handle
    // lets no one write, rename or delete the file until it is closed, and the program
    // is started by its name.)
    static std::variant<Process, SystemError> start_fd(ProgramFile file, const std::string& name,
                                                       const std::vector<std::string>& args);

    struct Status {
        bool ended = false;
        int code = 0;       // the exit code when ended (128 + the signal for a killed one)
        std::optional<SystemError> error;  // set when the process could not be asked
    };
    // Asks without waiting.
    Status poll();
    // Waits for the end, without limit.
    Status wait();
    // Ends the process at once (its status then reads as ended); false when it could
    // not be ended.
    bool kill();
    ProcessId pid() const;

  private:
    Process(OwnedHandle handle, ProcessId id) : handle_(std::move(handle)), id_(id) {}
    // The status now, or once the process has ended.
    Status ask(bool wait);
    // The system's handle on the process where it gives one (Windows); elsewhere the id
    // alone names the child until it is reaped.
    OwnedHandle handle_;
    ProcessId id_ = no_process_id;
};

// Starts a program that is not waited for (and leaves no zombie behind); none, or the
// system's failure.
std::optional<SystemError> start_detached(const std::string& path,
                                          const std::vector<std::string>& args);

// Shows the file in the system's file manager (its folder, with the file selected where
// the file manager can); none, or the system's failure.
std::optional<SystemError> show_in_file_manager(const std::string& file);

}  // namespace ruvo::setup
