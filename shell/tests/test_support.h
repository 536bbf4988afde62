// Helpers for the native tests on every system: temporary folders, files, the
// environment, waiting, a shell with its commands, and running a program to its end.
// Each system's own helpers are in posix_support.h and windows_support.h.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/src/command.h"
#include "shell/src/pipe_end.h"
#include "shell/src/shell.h"
#include "shell/tests/command_support.h"

namespace ruvo::test {

// A fresh folder in the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // A name in the folder, joined by the system's separator.
    std::string operator/(std::string_view name) const;

  private:
    std::string path_;
};

// Sets an environment variable for the life of the object (the process's own, which the
// programs started meanwhile inherit), put back as it was after.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

void write_file_text(const std::string& path, std::string_view bytes);
std::string read_file_text(const std::string& path);
bool exists(const std::string& path);

// A device that is no ordinary file, for reads that must refuse it.
std::string null_device();

// The line end a program's standard output writes.
extern const std::string_view line_end;

// Whether `ready` comes true within the time, asked again every 20 ms.
bool eventually(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// A shell with every command registered, for tests that call commands.
class ShellFixture {
  public:
    ShellFixture();
    Reply call(std::string_view name, const Request& request) const {
        return table.call(name, request);
    }

    Shell shell;
    CommandTable table;
};

// The folder the test runner was started from; the programs it starts lie there too.
std::string program_folder();
// A program built beside the test runner, by its name without the system's ending.
std::string program_beside(std::string_view name);

struct Finished {
    unsigned long exit_code = 0;
    std::string output;  // standard output, whole
};

// Runs a program with the arguments (each passed on as it is) and no standard input,
// and waits for it to end; none when it has not ended within the time, in which case
// it is ended.
std::optional<Finished> run_program(const std::string& program,
                                    const std::vector<std::string>& args,
                                    unsigned long wait_ms = 20000);

// A name for a single-instance pipe that no other test, run or editor uses.
std::string unique_pipe_name();

// The two ends of one hand-over connection made in this process, a start's and the first
// instance's, each ready for the exchange's waits (hand_over_channel.h).
struct HandOverEnds {
    Connection client;
    Connection server;
};
HandOverEnds hand_over_ends();

// A start's connection to the first instance serving `name`; empty when none is there.
// ready_for_exchange readies it for the exchange's waits.
Connection connect_to_instance(const std::string& name);

// Ends what the client sends, leaving its end open for the reply. A socket can; a pipe
// cannot, and there the server's wait for the rest ends at its deadline instead.
void stop_sending(const Connection& client);

// A user other than this process's.
UserId another_user();

}  // namespace ruvo::test
