// What Process does the same on every system, over each system's asking.
#include "setup/shell/src/setup_process.h"

namespace ruvo::setup {

Process::Status Process::poll() {
    return ask(false);
}

Process::Status Process::wait() {
    return ask(true);
}

}  // namespace ruvo::setup
