// The GTK backend's private records behind App and Window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/bridge_text.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace platform {

struct App::Impl {
    AppSettings settings;
    gtk::GObjectPtr<WebKitWebContext> context;
    std::string bridge_script;  // the bridge with this program's words filled in
    std::vector<std::unique_ptr<Window>> windows;
    int exit_code = 0;
    bool running = false;

    Window::Impl* window_of(WebKitWebView* view);
    void forget(Window::Impl* window);
};

struct Window::Impl {
    App::Impl& app;
    WindowSettings settings;
    CommandHandler commands;
    GtkWidget* window = nullptr;  // owned by GTK's list of toplevels until destroyed
    WebKitWebView* view = nullptr;  // a child of `window`
    // The window's own status notice for a screen reader: this web view hands the page's live
    // regions to none, and a reader tells of a notice in a status bar as it shows, wherever
    // the focus is. Not drawn: it has no words for the eye.
    GtkWidget* notice = nullptr;
    Window::DropHandler drop_handler;
    std::vector<std::string> dragged;  // the paths of the drag under way
    bool close_held = false;  // the page asked to hear close requests
    int width = 0, height = 0;
    bool maximised = false;
    // Where the last press on the page was, on the screen: a move-drag starts from there.
    std::optional<std::pair<int, int>> pressed_at;

    Impl(App::Impl& app, WindowSettings settings, CommandHandler commands);
    void build();
    void emit(std::string_view event, std::string_view payload_json);
    // Answers a window operation from the page; JSON text.
    std::string operate(std::string_view op);
    void start_drag();
    void announce(std::string_view words);
    void destroy();
};

// Runs `task` on the event loop at default priority, never inside the caller.
void post_to_loop(std::function<void()> task);

// The scheme's handler: page files and command calls.
void handle_scheme_request(WebKitURISchemeRequest* request, gpointer app_impl);

}  // namespace platform
