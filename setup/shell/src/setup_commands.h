// What a window attaches to: the installer's six commands, each a function from its
// (empty) JSON arguments to a JSON answer, failing with a SetupError that carries the
// person's sentence; and the "setup" event stream, sent through the window's Emit.
//
// A window backend makes a SetupSession with its own WindowHooks, registers every entry
// of commands() with its bridge, and delivers each Emit payload to the page as the
// event named setup_event.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "setup/shell/src/shared.h"

namespace ruvo::setup {

class SetupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using SetupCommand = std::function<Json(const Json&)>;
using SetupCommands = std::map<std::string, SetupCommand, std::less<>>;

// What the commands ask of the window.
struct WindowHooks {
    Emit emit;                       // one "setup" event to the page
    std::function<void()> minimise;  // minimise the window
    std::function<void(int)> quit;   // end the program with the code
};

class SetupSession {
  public:
    SetupSession(Shared& shared, WindowHooks hooks);
    ~SetupSession();
    SetupSession(const SetupSession&) = delete;
    SetupSession& operator=(const SetupSession&) = delete;

    const SetupCommands& commands() const { return commands_; }
    // Calls one command; unknown names fail like any command.
    Json call(std::string_view name, const Json& args = Json::object()) const;
    // Waits for a run started by `start` to end.
    void join_run();

  private:
    Json init() const;
    bool start();
    bool cancel();
    Json open_logs();
    Json open_ruvo();

    Shared& shared_;
    WindowHooks hooks_;
    std::thread runner_;
    SetupCommands commands_;
};

}  // namespace ruvo::setup
