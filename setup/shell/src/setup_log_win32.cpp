/*
 * Breaks a time into UTC fields, and opens the log in binary mode, not inherited by children.
 */
#include "setup/shell/src/setup_log.h"

#include <cstdio>

namespace ruvo::setup {

std::tm utc_parts(std::time_t t) {
    std::tm parts{};
    ::gmtime_s(&parts, &t);
    return parts;
}

std::FILE* open_log_file(const std::filesystem::path& file, bool empty_it) {
    return ::_wfopen(file.c_str(), empty_it ? L"wbN" : L"abN");
}

}  // namespace ruvo::setup
