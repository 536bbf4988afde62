#include <filesystem>

#include "carried_files.h"
#include "platform_paths.h"
#include "uninstall_self.h"

namespace ruvo::setup {

std::optional<std::string> take_over_removal(const std::vector<std::string>&, bool) {
    return path_text(as_path(own_program_path()).parent_path());
}

}  // namespace ruvo::setup
