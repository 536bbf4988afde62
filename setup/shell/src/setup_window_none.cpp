// No window backend is linked into this build: the installer works without a window.
#include "setup/shell/src/setup_window.h"

namespace ruvo::setup {

std::optional<int> run_setup_window(Shared&) {
    return std::nullopt;
}

}  // namespace ruvo::setup
