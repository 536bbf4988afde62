#include "shell/src/startup.h"

#include <csignal>

#include "shell/src/page_path.h"

namespace ruvo {

StartOutcome start_up(Shell& shell, const std::vector<std::string>& raw_args,
                      const std::string& name) {
    const auto deadline = Clock::now() + decision_window;
    // A save that meets a file-size limit is refused with the system's text rather
    // than ending the editor and everything unsaved in it.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Arguments stay the system's bytes: a name that is not UTF-8 is still that file.
    const std::vector<std::string>& args = raw_args;
    Decision decision = decide_instance(name, args, deadline);
    if (decision.role == Role::handed_over) return {Role::handed_over, {}};
    for (const auto& path : args)
        accept_startup_path(shell, path);
    return {decision.role, std::move(decision.listener)};
}

Answer startup_files(Shell& shell, const Request&) {
    Json queue = Json::array();
    for (auto& path : shell.startup.take())
        queue.push_back(path_to_page(path));
    return queue;
}

}  // namespace ruvo
