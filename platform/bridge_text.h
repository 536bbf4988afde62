// The bridge's text as a backend puts it on the page, with this program's words filled in.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

std::string replace_all(std::string text, std::string_view word, std::string_view by);

// The bridge for `settings`' origin; `folds_case` tells the page whether the system takes
// paths differing only in letter case for one file. The window's words are still to fill.
std::string bridge_for(const AppSettings& settings, bool folds_case);

// That bridge for one window: its drag regions, and the pixels at the page's top whose
// presses resize the window (0: none; for a frame with no border of its own there).
std::string bridge_for_window(const std::string& bridge, const WindowSettings& window, int top_edge);

// The drag regions go into a quoted script string; only selector text is expected.
std::string quoted_selector(const std::string& selector);

}  // namespace platform
