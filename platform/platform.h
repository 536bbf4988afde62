// The web-view application shell both programs are built on: one window per settings
// record, holding a web view on the program's own page, with the page's command calls
// delivered to the program and events sent back. Callers speak to it by role only;
// the GTK and WebKitGTK backend lives in gtk/, and a Windows one can slot in beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embedded.h"

namespace platform {

using Bytes = std::vector<std::uint8_t>;

struct WindowSettings {
    std::string label = "main";
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;  // 0: no smallest size
    int min_height = 0;
    bool centred = true;
    bool frameless = false;  // the page draws its own title bar and buttons
    bool resizable = true;
    std::string background = "#FFFFFF";  // shown until the page paints
    std::string start_page = "index.html";
    std::string content_security_policy;  // sent with every page file
    // A CSS selector for the page's regions that move the window when dragged (a
    // double click toggles maximise); the buttons and fields inside them do not.
    std::string drag_regions;
};

struct AppSettings {
    // The page's own origin: SCHEME://HOST/, registered secure and CORS-enabled.
    std::string scheme = "ruvo";
    std::string host = "app";
    AssetSet page;
    // Names the folders the web view keeps its storage in (under the user's data and
    // cache folders).
    std::string identifier;
    // Lets WebKitWebDriver drive the one web view; only tests ask for it.
    bool automation = false;
    // The spelling dictionaries, first choice first; empty leaves spell checking off.
    std::vector<std::string> spell_languages;
};

// The person's languages as the system names them, first choice first: on Linux every
// name the locale settings give with its shorter variants ("en_GB.UTF-8", "en_GB",
// "en", then "C"), on Windows the one locale name ("en-GB"); empty when none is known.
std::vector<std::string> person_languages();

// A command call from the page.
struct Call {
    std::string name;
    bool raw = false;  // raw: `body` is the page's bytes; else the JSON text of the arguments
    Bytes body;
    // Header names in lower case, values exactly as sent (percent-encoded by the page).
    std::map<std::string, std::string> headers;
};

// A command's answer.
struct Response {
    enum class Kind { json, bytes, failure };
    Kind kind = Kind::json;
    Bytes body;  // JSON text, the raw bytes, or the failure's sentence
    // Sent with raw answers; values are percent-encoded here and decoded by the bridge.
    std::map<std::string, std::string> headers;

    static Response json(std::string_view text);
    static Response bytes(Bytes bytes, std::map<std::string, std::string> headers = {});
    static Response failure(std::string_view text);
};

// Answers one call; may be called from any thread, exactly once.
using Respond = std::function<void(Response)>;
using CommandHandler = std::function<void(Call, Respond)>;

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; matched in any letter case
};

struct OpenDialog {
    std::string title;
    FileFilter filter;
    bool several = false;
    std::string folder;  // where it starts; empty: the person's documents folder
};

struct SaveDialog {
    std::string title;
    FileFilter filter;
    std::string suggested_name;
    std::string folder;  // as OpenDialog's
};

// Percent-encoding as a URI component: everything but ASCII letters, digits and
// - _ . ! ~ * ' ( ) becomes "%" and two upper-case hexadecimal digits per UTF-8 byte.
std::string percent_encode(std::string_view text);

class Window {
  public:
    struct Impl;
    explicit Window(std::unique_ptr<Impl> impl);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const;

    // Sends an event to the page's listeners; `payload_json` is JSON text.
    void emit(std::string_view event, std::string_view payload_json = "null");

    void minimise();
    void toggle_maximise();
    bool is_maximised() const;
    void show();
    void unminimise();
    void focus();
    // Asks to close: the page hears close-requested and may keep the window open.
    void close();

    // Called with the paths of files dropped on the window (the system's bytes), before
    // the page hears of the drop; it answers the texts the page is told of them.
    using DropHandler = std::function<std::vector<std::string>(const std::vector<std::string>&)>;
    void on_drop(DropHandler handler);

    // The native dialogs, modal to this window; the event loop runs while they are
    // shown and `done` is called on it with the person's choice (empty, none: cancelled).
    void open_dialog(const OpenDialog& dialog, std::function<void(std::vector<std::string>)> done);
    void save_dialog(const SaveDialog& dialog,
                     std::function<void(std::optional<std::string>)> done);

    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

class App {
  public:
    struct Impl;
    // Connects to the display and makes the web view's context; throws
    // std::runtime_error with the reason when there is no display.
    explicit App(const AppSettings& settings);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Opens a window on the page; its command calls go to `commands` on the event loop.
    Window& open_window(const WindowSettings& settings, CommandHandler commands);
    Window* find_window(std::string_view label);

    // Runs `task` on the event loop; safe from any thread.
    void post(std::function<void()> task);

    // Runs the event loop until the last window is gone or quit is called; the exit code.
    int run();
    void quit(int code);

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
