// A windowless stand-in for the editor program, for process tests and benchmarks: the
// same start-up, instance decision and pipe server, with the page's command calls
// read as JSON lines on standard input ({"command": name, "args": {...}}) and the
// answers, and the event "ruvo-handed", written as JSON lines on standard output.
//
// Usage: ruvo-shell-host [--pipe=NAME] [files...]
// (--pipe replaces the user's own pipe name so tests never meet a running editor.)
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "shell/src/command_line.h"
#include "shell/src/sha256.h"
#include "shell/src/shell_commands.h"
#include "shell/src/startup.h"

namespace {

std::mutex output_mutex;

void say(const ruvo::Json& line) {
    std::lock_guard lock(output_mutex);
    std::cout << line.dump() << std::endl;
}

const char* role_word(ruvo::Role role) {
    switch (role) {
        case ruvo::Role::first:
            return "first";
        case ruvo::Role::handed_over:
            return "handed_over";
        case ruvo::Role::standalone:
            return "standalone";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = ruvo::command_line_args(argc, argv);
    std::string name = ruvo::pipe_name();
    if (!args.empty() && args.front().starts_with("--pipe=")) {
        name = args.front().substr(7);
        args.erase(args.begin());
    }

    ruvo::Shell shell;
    ruvo::StartOutcome start = ruvo::start_up(shell, args, name);
    say({{"role", role_word(start.role)}});
    if (start.role == ruvo::Role::handed_over) return 0;

    ruvo::CommandTable commands;
    ruvo::add_shell_commands(commands, shell);
    if (start.listener) {
        std::thread(ruvo::serve_hand_overs, std::move(start.listener), std::ref(shell), [] {
            say({{"event", "ruvo-handed"}});
        }).detach();
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        const ruvo::Json call = ruvo::Json::parse(line, nullptr, false);
        if (call.is_discarded() || !call.contains("command")) {
            say({{"error", "not a command line"}});
            continue;
        }
        ruvo::Request request;
        request.body = call.value("args", ruvo::Json::object());
        const ruvo::Reply reply = commands.call(call["command"].get<std::string>(), request);
        if (const auto* json = std::get_if<ruvo::Json>(&reply)) {
            say({{"answer", *json}});
        } else if (const auto* bytes = std::get_if<ruvo::Bytes>(&reply)) {
            say({{"bytes", bytes->size()},
                 {"sha256", ruvo::sha256_hex(
                                {reinterpret_cast<const char*>(bytes->data()), bytes->size()})}});
        } else {
            say({{"error", std::get<ruvo::Failure>(reply).text}});
        }
    }
    return 0;
}
