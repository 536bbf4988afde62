// The recovery store: a copy of each unsaved sheet and its meta, two files under one
// stem in the data folder's "recovery" folder.
#pragma once

#include <string>
#include <string_view>

#include "shell/src/command.h"
#include "shell/src/json_text.h"
#include "shell/src/shell.h"

namespace ruvo {

// The first 24 hexadecimal digits of the SHA-256 of the record's key.
std::string recovery_stem(std::string_view key);

// Raw body: the sheet; headers x-key and x-meta. Answers null.
Answer recovery_put(Shell& shell, const Request& request);
// The meta values of the stored records, in the folder's order; grants their paths.
Answer recovery_list(Shell& shell, const Request& request);
// Raw bytes: the record's sheet.
Answer recovery_get(Shell& shell, const Request& request);
// Removes the record; answers null.
Answer recovery_drop(Shell& shell, const Request& request);

}  // namespace ruvo
