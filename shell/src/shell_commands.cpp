/*
 * Registers the shell's commands by name, each wrapped so that a request reaches its function
 * together with the one shared Shell.
 */
#include "shell/src/shell_commands.h"

#include "shell/src/file_commands.h"
#include "shell/src/recent_list.h"
#include "shell/src/recovery_store.h"
#include "shell/src/startup.h"

namespace ruvo {

void add_shell_commands(CommandTable& table, Shell& shell) {
    using Command = Answer (*)(Shell&, const Request&);
    static constexpr std::pair<const char*, Command> commands[] = {
        {"read_file", read_file},         {"file_hash", file_hash},
        {"grant_dropped", grant_dropped}, {"write_file", write_file},
        {"open_link", open_link},         {"recent_list", recent_list},
        {"recent_add", recent_add},       {"recent_open", recent_open},
        {"recovery_put", recovery_put},   {"recovery_list", recovery_list},
        {"recovery_get", recovery_get},   {"recovery_drop", recovery_drop},
        {"startup_files", startup_files},
    };
    // Each lambda copies its function pointer but holds the Shell by reference, so the Shell must
    // outlive every call made through the table; a recent_add request, say, runs recent_add(shell,
    // request).
    for (const auto& [name, command] : commands)
        table.add(name,
                  [&shell, command](const Request& request) { return command(shell, request); });
}

}  // namespace ruvo
