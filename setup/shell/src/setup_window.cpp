// The installer's window on the platform layer: label "main", the installer's page packed
// into the program, 640 by 420 on the page's paper colour, with the six commands behind it
// and the "setup" event stream going to it.
#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/platform.h"
#include "setup/shell/src/setup_commands.h"
#include "setup/shell/src/setup_window.h"

extern const platform::AssetSet ruvo_setup_page;

namespace ruvo::setup {
namespace {

// The page's own policy, sent with every file: nothing but the program's origin.
constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; "
    "img-src 'self' data:; connect-src 'self' ruvo:; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

platform::WindowSettings window_settings() {
    platform::WindowSettings window;
    window.label = "main";
    window.title = "Quib Ruvo Setup";
    window.width = 640;
    window.height = 420;
    window.min_width = 640;
    window.min_height = 420;
    window.centred = true;
    window.frameless = true;  // the page draws its own buttons and drag regions
    window.resizable = false;  // the page is laid out for this one size
    window.background = "#F6F3EC";
    window.start_page = "index.html";
    window.content_security_policy = std::string(content_security_policy);
    window.drag_regions = "[data-drag-region]";
    return window;
}

// Only tests start the installer so: a web driver may then take its window over.
bool automation_asked(const Shared& shared) {
    return std::find(shared.args.begin(), shared.args.end(), "--automation") != shared.args.end();
}

// What the page is sent is only shown: a folder or log path that is not UTF-8 (a home
// folder from an old disk) is shown with its bad parts as U+FFFD, where the strict
// conversion threw, on the run's thread ending the installer and in "init" leaving the
// page with no start face.
std::string page_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

platform::Response answer(const SetupSession& session, const platform::Call& call) {
    Json args = Json::parse(call.body.begin(), call.body.end(), nullptr, false);
    if (args.is_discarded() || !args.is_object()) args = Json::object();
    try {
        return platform::Response::json(page_json(session.call(call.name, args)));
    } catch (const std::exception& e) {
        return platform::Response::failure(e.what());
    }
}

}  // namespace

std::optional<int> run_setup_window(Shared& shared) {
    std::unique_ptr<platform::App> app;
    try {
        platform::AppSettings settings;
        settings.scheme = "ruvo";
        settings.host = "app";
        settings.page = ruvo_setup_page;
        settings.identifier = "app.quib.ruvo.setup";
        settings.automation = automation_asked(shared);
        app = std::make_unique<platform::App>(settings);
    } catch (const std::exception& e) {
        shared.log.line(std::string("no window: ") + e.what());
        return std::nullopt;
    }
    platform::App& loop = *app;

    // The run sends its events from its own thread; the window is spoken to on the loop.
    WindowHooks hooks;
    hooks.emit = [&loop](const Json& payload) {
        loop.post([&loop, text = page_json(payload)] {
            if (platform::Window* window = loop.find_window("main")) window->emit(setup_event, text);
        });
    };
    hooks.minimise = [&loop] {
        loop.post([&loop] {
            if (platform::Window* window = loop.find_window("main")) window->minimise();
        });
    };
    hooks.quit = [&loop](int code) { loop.post([&loop, code] { loop.quit(code); }); };

    SetupSession session(shared, hooks);
    loop.open_window(window_settings(), [&session](platform::Call call, platform::Respond respond) {
        respond(answer(session, call));
    });
    const int code = loop.run();
    session.join_run();
    return code;
}

}  // namespace ruvo::setup
