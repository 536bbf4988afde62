// The editor window's command calls: the shell's commands as the page calls them, and
// the two dialogs, which belong to the window.
#pragma once

#include "platform/platform.h"
#include "shell/src/command.h"
#include "shell/src/dialog_folder.h"
#include "shell/src/serial_runner.h"
#include "shell/src/shell.h"

namespace ruvo {

// The dialogs are shown at once, the event loop going on while they are open; every
// other command waits its turn on the runner, in the order the page called them.
class WindowCommands {
  public:
    explicit WindowCommands(Shell& shell);

    void set_window(platform::Window& window) { window_ = &window; }
    void handle(platform::Call call, platform::Respond respond);

  private:
    void open_dialog(platform::Call call, platform::Respond respond);
    void save_dialog(platform::Call call, platform::Respond respond);

    Shell& shell_;
    CommandTable table_;
    platform::Window* window_ = nullptr;
    DialogFolders folders_;
    SerialRunner runner_;
};

}  // namespace ruvo
