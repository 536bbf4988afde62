#include "startup.h"

#include <csignal>

#include "text.h"

namespace ruvo {

StartOutcome start_up(Shell& shell, const std::vector<std::string>& raw_args,
                      const std::string& name) {
    const auto deadline = Clock::now() + decision_window;
    // A save that meets a file-size limit is refused with the system's text rather
    // than ending the editor and everything unsaved in it.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    std::vector<std::string> args;
    for (const auto& arg : raw_args)
        args.push_back(to_valid_utf8(arg));
    Decision decision = decide_instance(name, args, deadline);
    if (decision.role == Role::handed_over) return {Role::handed_over, {}};
    for (const auto& path : args)
        accept_startup_path(shell, path);
    return {decision.role, std::move(decision.listener)};
}

Answer startup_files(Shell& shell, const Request&) {
    Json queue = Json::array();
    for (auto& path : shell.startup.take())
        queue.push_back(std::move(path));
    return queue;
}

}  // namespace ruvo
