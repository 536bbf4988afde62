// The save of the shell's own files, the same over each system's save.
#include "shell/src/save_file.h"

#include "shell/src/command.h"
#include "shell/src/file_system.h"

namespace ruvo {

void save_own_file(const std::string& target, std::span<const std::uint8_t> bytes) {
    SaveOutcome outcome = save_file(target, bytes);
    if (outcome.ok) return;
    if (outcome.kept) (void)remove_file(*outcome.kept);
    throw CommandError(outcome.message);
}

}  // namespace ruvo
