// Where the open and save dialogs start: never in the program's working folder, which
// the person did not choose and may not even see.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "shell/src/grants.h"

namespace ruvo {

class DialogFolders {
  public:
    // The folder of `front` (the sheet in front) when the person handed that sheet over,
    // else the folder a dialog last answered, else that of the newest recent sheet; the
    // first of them that is a folder now. Empty when none is: the platform then starts
    // in the person's documents folder.
    std::string start(const Granted& granted, const std::optional<std::string>& front) const;

    // Notes the folder of a path a dialog answered.
    void answered(const std::string& path);

  private:
    mutable std::mutex mutex_;
    std::string last_;
};

// The folder holding `path`, as text; empty for a path with no folder part.
std::string folder_of(const std::string& path);

}  // namespace ruvo
