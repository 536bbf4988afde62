/*
 * Chooses where the setup log lives and appends stamped lines to it under a mutex. Lines written
 * before open succeeds are dropped silently, so callers need not check.
 */
#include "setup/shell/src/setup_log.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "setup/shell/src/platform_paths.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

std::string log_stamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(when).time_since_epoch().count();
    const std::time_t t = seconds < 0 ? 0 : static_cast<std::time_t>(seconds);
    const std::tm parts = utc_parts(t);
    // A stamp with a four-digit year takes 20 characters and a NUL, which fits.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string log_file_path() {
    if (const auto dir = env_text("RUVO_SETUP_LOG_DIR")) return path_text(as_path(*dir) / "setup.log");
    return path_text(as_path(log_base_folder()) / "Quib Ruvo Setup" / "logs" / "setup.log");
}

void SetupLog::open(const std::string& path) {
    std::error_code ec;
    const fs::path file = as_path(path);
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    if (ec) return;
    const auto size = fs::file_size(file, ec);
    // A file whose size cannot be read, such as one not yet made, is not emptied. Exactly 524288
    // bytes is still kept; one more empties it.
    const bool empty_it = !ec && size > log_limit;
    // Not handed down to the engine and the uninstaller the setup starts.
    std::lock_guard guard(lock_);
    file_.reset(open_log_file(file, empty_it));
}

bool SetupLog::is_open() const {
    std::lock_guard guard(lock_);
    return file_ != nullptr;
}

void SetupLog::line(std::string_view text) {
    const std::string stamp = log_stamp(std::chrono::system_clock::now());
    std::lock_guard guard(lock_);
    if (!file_) return;
    // The length is passed because a string_view need not end in a NUL.
    std::fprintf(file_.get(), "%s  %.*s\n", stamp.c_str(), static_cast<int>(text.size()), text.data());
    // Flushed per line, so lines already written survive if the program ends abruptly.
    std::fflush(file_.get());
}

}  // namespace ruvo::setup
