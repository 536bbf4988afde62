/*
 * Breaks a time into UTC fields, and opens the log close-on-exec, emptied or for appending.
 */
#include "setup/shell/src/setup_log.h"

namespace ruvo::setup {

std::tm utc_parts(std::time_t t) {
    std::tm parts{};
    gmtime_r(&t, &parts);
    return parts;
}

std::FILE* open_log_file(const std::filesystem::path& file, bool empty_it) {
    return std::fopen(file.c_str(), empty_it ? "we" : "ae");
}

}  // namespace ruvo::setup
