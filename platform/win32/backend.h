// The WebView2 backend's private records behind App and Window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/com.h"
#include "platform/win32/tasks.h"

namespace platform {

struct App::Impl {
    AppSettings settings;
    std::string bridge_script;  // the bridge with this program's words filled in
    HMODULE loader = nullptr;   // WebView2Loader.dll, beside the program
    std::shared_ptr<win32::TaskQueue> tasks;  // posted to the loop from any thread
    win32::ComPtr<ICoreWebView2Environment> environment;
    // Set when the environment or a web view could not be made; run() throws it.
    std::optional<std::string> failure;
    std::vector<std::unique_ptr<Window>> windows;
    int exit_code = 0;
    bool running = false;

    std::string origin() const { return settings.scheme + "://" + settings.host + "/"; }
    void post(std::function<void()> task) { tasks->post(std::move(task)); }
    void environment_ready(ICoreWebView2Environment* made);
    void fail(std::string reason);
    void forget(Window::Impl* window);
};

struct Window::Impl {
    App::Impl& app;
    WindowSettings settings;
    CommandHandler commands;
    HWND window = nullptr;
    HBRUSH background = nullptr;
    COLORREF background_colour = RGB(255, 255, 255);
    win32::ComPtr<ICoreWebView2Controller> controller;
    win32::ComPtr<ICoreWebView2> view;
    std::vector<std::string> waiting_scripts;  // events sent before the web view was there
    Window::DropHandler drop_handler;
    bool close_held = false;  // the page asked to hear close requests
    bool maximised = false;
    int width = 0, height = 0;

    Impl(App::Impl& app, WindowSettings settings, CommandHandler commands);
    ~Impl();
    void build();
    DWORD style() const;  // the window's style, from its settings
    void make_view();
    void view_ready(ICoreWebView2Controller* made);
    void fit_view();
    void emit(std::string_view event, std::string_view payload_json);
    void run_script(const std::string& script);
    // Answers a window operation from the page; JSON text.
    std::string operate(std::string_view op);
    void destroy();
    LRESULT message(UINT message, WPARAM wparam, LPARAM lparam);
    void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
};

// Serves the page's files and takes its command calls and window operations.
HRESULT handle_request(Window::Impl& window, ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace platform
