// Writing a file so that no crash or full disk leaves half of it: the bytes go to a
// saving copy beside the file, are flushed, and the copy replaces the file in one
// rename, after which the folder is flushed too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ruvo {

inline constexpr std::string_view saving_suffix = ".ruvo-saving";

struct SaveOutcome {
    bool ok = false;
    std::string message;              // why it was refused
    std::optional<std::string> kept;  // the saving copy left behind when the rename failed
};

// Replaces `target` with `bytes`. The target is never opened for writing: it is
// either replaced whole or left as it was. A target that is a symbolic link the person
// can trust (file_access.h) stays a link, and the file it points to is replaced (its
// saving copy lies beside that file); any other link is itself replaced, and a folder
// on the way that is such a link refuses the save, as does a pipe, device or socket
// in the file's place. The replaced file keeps the
// target's permission bits (0777, no more) and group (or, when the saver may not give
// it that group, no group access at all).
SaveOutcome save_file(const std::string& target, std::span<const std::uint8_t> bytes);

// The same save for the shell's own files, where a refusal is a failure: throws
// CommandError with the text and leaves no saving copy behind.
void save_own_file(const std::string& target, std::span<const std::uint8_t> bytes);

}  // namespace ruvo
