// The editor program: the start-up decision, then one window on the editor's page with
// the shell's commands behind it, and the pipe server for later starts.
//
// Usage: quib-ruvo [--automation] [full paths of sheets...]
// (--automation lets WebKitWebDriver drive the window; only tests start it so.)
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <thread>

#include "data_folder.h"
#include "dialog_folder.h"
#include "file_commands.h"
#include "page_path.h"
#include "platform.h"
#include "serial_runner.h"
#include "shell_commands.h"
#include "startup.h"

extern const platform::AssetSet ruvo_page;

namespace {

constexpr std::string_view product_name = "Quib Ruvo";
constexpr std::string_view unanswered_text = "Quib Ruvo could not answer the window.";

// The page's own policy, sent with every file: nothing but the program's origin.
constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
    "font-src 'self'; connect-src 'self' ruvo:; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

const platform::FileFilter open_filter{"Quib sheet", {"qib", "nalu"}};
const platform::FileFilter save_filter{"Quib sheet", {"qib"}};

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

// The person's language when a dictionary for it is installed, else British English.
std::vector<std::string> spelling_languages() {
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
        std::string language = *name;
        language = language.substr(0, language.find_first_of(".@"));
        if (language == "C" || language == "POSIX" || language.size() < 2) continue;
        for (const char* folder : {"/usr/share/hunspell/", "/usr/share/myspell/"})
            if (std::filesystem::exists(std::string(folder) + language + ".dic")) return {language};
    }
    return {"en_GB"};
}

// The sheet whose folder a dialog starts in, when the page names one.
std::optional<std::string> near_of(const ruvo::Request& request) {
    const auto* args = std::get_if<ruvo::Json>(&request.body);
    if (!args || !args->is_object()) return std::nullopt;
    const auto near = args->find("near");
    if (near == args->end() || !near->is_string()) return std::nullopt;
    // The page's text for the path (a name that is not UTF-8 carries its bytes).
    try {
        return ruvo::path_from_page(near->get_ref<const std::string&>());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ruvo::Request request_of(platform::Call& call) {
    ruvo::Request request;
    request.headers = std::move(call.headers);
    if (call.raw) {
        request.body = std::move(call.body);
        return request;
    }
    ruvo::Json args = ruvo::Json::parse(call.body.begin(), call.body.end(), nullptr, false);
    request.body = args.is_discarded() ? ruvo::Json::object() : std::move(args);
    return request;
}

platform::Response response_of(const ruvo::Reply& reply) {
    if (const auto* json = std::get_if<ruvo::Json>(&reply)) return platform::Response::json(json->dump());
    if (const auto* bytes = std::get_if<ruvo::Bytes>(&reply)) return platform::Response::bytes(*bytes);
    return platform::Response::failure(std::get<ruvo::Failure>(reply).text);
}

// The window's command calls. The two dialogs are shown at once, the event loop going
// on while they are open; every other command waits its turn on the runner, in the
// order the page called them.
class Commands {
  public:
    explicit Commands(ruvo::Shell& shell) : shell_(shell) { ruvo::add_shell_commands(table_, shell); }

    void set_window(platform::Window& window) { window_ = &window; }

    void handle(platform::Call call, platform::Respond respond) {
        if (call.name == "open_dialog") return open_dialog(std::move(call), std::move(respond));
        if (call.name == "save_dialog") return save_dialog(std::move(call), std::move(respond));
        runner_.push([this, call = std::move(call), respond = std::move(respond)]() mutable {
            // Anything thrown here would end the editor with every unsaved word in it;
            // the page hears a sentence instead.
            platform::Response response = platform::Response::failure(unanswered_text);
            try {
                const ruvo::Request request = request_of(call);
                response = response_of(table_.call(call.name, request));
            } catch (const std::exception&) {
            }
            respond(std::move(response));
        });
    }

  private:
    void open_dialog(platform::Call call, platform::Respond respond) {
        const std::string folder = folders_.start(shell_.granted, near_of(request_of(call)));
        window_->open_dialog({"Open", open_filter, true, folder},
                             [this, respond = std::move(respond)](std::vector<std::string> picked) {
                                 if (!picked.empty()) folders_.answered(picked.front());
                                 respond(answer_of([&] { return ruvo::grant_opened(shell_, picked); }));
                             });
    }

    // A dialog's answer, made on the event loop: a failure there is the page's sentence.
    template <class Make>
    static platform::Response answer_of(Make make) {
        try {
            return platform::Response::json(make().dump());
        } catch (const std::exception&) {
            return platform::Response::failure(unanswered_text);
        }
    }

    void save_dialog(platform::Call call, platform::Respond respond) {
        const ruvo::Request request = request_of(call);
        std::string name;
        try {
            name = ruvo::text_arg(request, "name");
        } catch (const ruvo::CommandError& e) {
            return respond(platform::Response::failure(e.what()));
        }
        const std::string folder = folders_.start(shell_.granted, near_of(request));
        window_->save_dialog({"Save as", save_filter, name, folder},
                             [this, respond = std::move(respond)](std::optional<std::string> chosen) {
                                 if (chosen) folders_.answered(*chosen);
                                 respond(answer_of([&] { return ruvo::grant_save_target(shell_, chosen); }));
                             });
    }

    ruvo::Shell& shell_;
    ruvo::CommandTable table_;
    platform::Window* window_ = nullptr;
    ruvo::DialogFolders folders_;
    ruvo::SerialRunner runner_;
};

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
        settings.spell_languages = spelling_languages();
        platform::App app(settings);

        Commands commands(shell);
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
        std::fprintf(stderr, "%s could not start: %s\n", product_name.data(), e.what());
    }
    // The window is gone and every command given has finished. The pipe server's thread
    // still uses the shell's state, so the process ends here rather than unwinding it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
