// The shell's two pieces of shared state, each behind its own lock, and the step
// every file command starts with: allowing a path.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ruvo {

// The grant set: the keys of the paths the person handed over. It only grows. Keys
// are grant_key's; a Windows build, where letter case does not tell files apart,
// keys with windows_grant_key (windows_grant_key.h) instead.
class Granted {
  public:
    void grant(std::string_view path);
    bool contains(std::string_view path) const;

  private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> keys_;
};

// The start-up queue: paths from the command line and hand-overs, oldest first, that
// the page has not fetched yet. Duplicates stay.
class Startup {
  public:
    void push(std::string path);
    // The whole queue, emptied in the same step.
    std::vector<std::string> take();

  private:
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

inline constexpr std::string_view not_given_text = "Quib Ruvo was not given that file.";

// The path rule, then the grant set; throws CommandError with the refusing sentence.
void allow_path(const Granted& granted, std::string_view path);

// Grants the path when it passes the path rule; says whether it did.
bool grant_if_sheet_path(Granted& granted, std::string_view path);

}  // namespace ruvo
