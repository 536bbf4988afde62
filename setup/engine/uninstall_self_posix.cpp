/*
 * The folder comes from the running program's own path, and the removal stays in this process.
 */
#include <filesystem>

#include "setup/engine/carried_files.h"
#include "setup/engine/uninstall_self.h"
#include "setup/shell/src/platform_paths.h"

namespace ruvo::setup {

std::optional<std::string> take_over_removal(const std::vector<std::string>&, bool) {
    return path_text(as_path(own_program_path()).parent_path());
}

}  // namespace ruvo::setup
