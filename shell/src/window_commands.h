// The editor window's command calls: the shell's commands as the page calls them, and
// the two dialogs, which belong to the window.
#pragma once

#include "command.h"
#include "dialog_folder.h"
#include "platform.h"
#include "serial_runner.h"
#include "shell.h"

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
