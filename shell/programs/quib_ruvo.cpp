// The editor program: the start-up decision, then one window on the editor's page with
// the shell's commands behind it, and the pipe server for later starts.
//
// Usage: quib-ruvo [--automation] [full paths of sheets...]
// (--automation lets a web driver take the window over; only tests start it so.)
#include <cstdio>
#include <string_view>
#include <thread>

#include "platform/platform.h"
#include "shell/programs/spelling.h"
#include "shell/programs/start_failure.h"
#include "shell/src/command_line.h"
#include "shell/src/data_folder.h"
#include "shell/src/file_commands.h"
#include "shell/src/startup.h"
#include "shell/src/window_commands.h"

extern const platform::AssetSet ruvo_page;

namespace {

constexpr std::string_view product_name = "Quib Ruvo";

// The page's own policy, sent with every file: nothing but the program's origin.
constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "font-src 'self'; connect-src 'self' ruvo:; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

platform::WindowSettings main_window() {
    platform::WindowSettings window;
    window.label = "main";
    window.title = std::string(product_name);
    window.width = 1180;
    window.height = 780;
    window.min_width = 560;
    window.min_height = 380;
    window.centred = true;
    window.frameless = true;
    window.resizable = true;
    window.background = "#FAF9F6";
    window.content_security_policy = content_security_policy;
    window.drag_regions = "#titlebar, [data-drag-region]";
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = ruvo::command_line_args(argc, argv);
    const bool automation = !args.empty() && args.front() == "--automation";
    if (automation) args.erase(args.begin());

    ruvo::Shell shell;
    ruvo::StartOutcome start = ruvo::start_up(shell, args);
    if (start.role == ruvo::Role::handed_over) return 0;

    int code = 1;
    try {
        platform::AppSettings settings;
        settings.scheme = "ruvo";
        settings.host = "app";
        settings.page = ruvo_page;
        settings.identifier = std::string(ruvo::shell_identifier);
        settings.automation = automation;
        settings.spell_languages = ruvo::spelling_languages();
        platform::App app(settings);

        ruvo::WindowCommands commands(shell);
        platform::Window& window = app.open_window(
            main_window(), [&commands](platform::Call call, platform::Respond respond) {
                commands.handle(std::move(call), std::move(respond));
            });
        commands.set_window(window);
        window.on_drop([&shell](const std::vector<std::string>& paths) { return ruvo::grant_drop(shell, paths); });

        if (start.listener) {
            std::thread(ruvo::serve_hand_overs, std::move(start.listener), std::ref(shell), [&app] {
                app.post([&app] {
                    if (platform::Window* main = app.find_window("main")) {
                        main->unminimise();
                        main->show();
                        main->focus();
                        main->emit("ruvo-handed");
                    }
                });
            }).detach();
        }
        code = app.run();
    } catch (const std::exception& e) {
        code = 1;
        ruvo::say_start_failure(std::string(product_name) + " could not start: " + e.what() + ".");
    }
    // The window is gone and every command given has finished. The pipe server's thread
    // still uses the shell's state, so the process ends here rather than unwinding it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
