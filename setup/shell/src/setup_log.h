// The setup log, "setup.log": one line per event, a UTC time stamp, two spaces, the
// text. Emptied at start-up when above 512 KiB; a log that cannot be opened is simply
// not written.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ruvo::setup {

inline constexpr std::uintmax_t log_limit = 524288;

// 2026-10-27T10:19:18Z; a time before 1970 gives 1970-01-01T00:00:00Z.
std::string log_stamp(std::chrono::system_clock::time_point when);

// RUVO_SETUP_LOG_DIR when set (whatever it holds), else the platform's folder joined
// with "Quib Ruvo Setup" and "logs"; then "setup.log".
std::string log_file_path();

// The two steps that differ by system: the parts of a UTC time, and the log file opened
// to append (or emptied first), not handed down to the programs the setup starts; none
// when it cannot be opened.
std::tm utc_parts(std::time_t t);
std::FILE* open_log_file(const std::filesystem::path& file, bool empty_it);

class SetupLog {
  public:
    // Opens (creating folders and file) or leaves the log closed; never fails.
    void open(const std::string& path);
    bool is_open() const;
    // Writes one line with its time stamp, under the log's lock.
    void line(std::string_view text);

  private:
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    mutable std::mutex lock_;
    std::unique_ptr<std::FILE, Close> file_;
};

}  // namespace ruvo::setup
