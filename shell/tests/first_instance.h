// A first instance made in the test runner's own process, its server on a thread of its
// own, as the editor runs it; the announcements counted.
#pragma once

#include <atomic>
#include <list>
#include <string>
#include <thread>

#include "shell/src/single_instance.h"
#include "shell/tests/test_support.h"

namespace ruvo::test {

// What a server thread reaches; it runs for the life of the test runner, so this is
// kept as long.
struct Served {
    Shell shell;
    std::atomic<int> announced{0};
};

inline Served& new_served() {
    static std::list<Served> kept;
    return kept.emplace_back();
}

class FirstInstance {
  public:
    FirstInstance() : name_(unique_pipe_name()) {
        Decision decision = decide_instance(name_, {}, Clock::now() + decision_window);
        role_ = decision.role;
        if (role_ != Role::first) return;
        std::thread(serve_hand_overs, std::move(decision.listener), std::ref(served.shell),
                    [&announced = served.announced] { ++announced; })
            .detach();
    }
    const std::string& name() const { return name_; }
    Role role() const { return role_; }

    Served& served = new_served();
    Shell& shell = served.shell;
    std::atomic<int>& announced = served.announced;

  private:
    std::string name_;
    Role role_ = Role::standalone;
};

// The windowless shell, built beside the test runner.
inline std::string shell_host() {
    return program_beside("ruvo-shell-host");
}

}  // namespace ruvo::test
