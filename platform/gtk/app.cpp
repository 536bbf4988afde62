// The application: the display, the web view's context (its storage, spelling,
// automation and the page's scheme) and the event loop.
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "platform/bridge_text.h"
#include "platform/gtk/backend.h"

namespace platform {

namespace {

std::string folder_in(const char* base, const std::string& identifier) {
    gtk::GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
    return path.get();
}

gtk::GObjectPtr<WebKitWebContext> make_context(const AppSettings& settings) {
    const std::string name = settings.identifier.empty() ? "platform" : settings.identifier;
    const std::string data = folder_in(g_get_user_data_dir(), name);
    const std::string cache = folder_in(g_get_user_cache_dir(), name);
    // WebKit names its storage folders as text: given one whose name is not UTF-8 (under
    // such a home) it wrote into the program's working folder instead. There the page's
    // storage lasts for the run alone.
    const auto nameable = [](const std::string& folder) {
        return g_path_is_absolute(folder.c_str()) && g_utf8_validate(folder.c_str(), -1, nullptr);
    };
    gtk::GObjectPtr<WebKitWebsiteDataManager> manager(
        nameable(data) && nameable(cache)
            ? WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                       "base-data-directory", data.c_str(),
                                                       "base-cache-directory", cache.c_str(), nullptr))
            : webkit_website_data_manager_new_ephemeral());
    gtk::GObjectPtr<WebKitWebContext> context(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!context) throw std::runtime_error("the web view could not be made");
    return context;
}

// An empty list leaves WebKit's own default in place, which is no spell checking.
void set_spelling(WebKitWebContext* context, const std::vector<std::string>& languages) {
    if (languages.empty()) return;
    std::vector<const gchar*> names;
    for (const auto& language : languages)
        names.push_back(language.c_str());
    // WebKit finds the end of the list by this null. The pointers borrow from languages, which
    // outlives the call.
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    webkit_web_context_set_spell_checking_languages(context, names.data());
}

// Automation is given the first window still open instead of a new view, or null when there is
// none.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer app_impl) {
    auto* app = static_cast<App::Impl*>(app_impl);
    return app->windows.empty() ? nullptr : app->windows.front()->impl().view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer app_impl) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), app_impl);
}

// WebKit draws through DMA-BUF buffers from a GPU render node; where there is none (a
// virtual display, a machine without graphics drivers) its frames never reach the
// screen and the page's animation frames never come. Draw in memory there instead.
void choose_renderer() {
    // A value already in the environment wins, whatever it is.
    if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
    GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
    bool render_node = false;
    // Stops at the first usable node: "card0" fails the prefix test, and "renderD128" counts only
    // if this user may read and write it. A missing folder skips the loop and leaves render_node
    // false.
    for (const gchar* name = dri ? g_dir_read_name(dri) : nullptr; name && !render_node;
         name = g_dir_read_name(dri)) {
        const std::string path = std::string("/dev/dri/") + name;
        render_node = g_str_has_prefix(name, "renderD") && g_access(path.c_str(), R_OK | W_OK) == 0;
    }
    if (dri) g_dir_close(dri);
    if (!render_node) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
}

}  // namespace

// The task moves to the heap because it outlives this call. GLib runs the deleter once the source
// is gone, whether or not the task ran, so it is freed exactly once. Adding a source is allowed
// from any thread, which responder in scheme.cpp relies on.
void post_to_loop(std::function<void()> task) {
    auto* held = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Makes the source run once; otherwise the loop would repeat the task.
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Null when the view belongs to no listed window; handle_scheme_request then answers 404.
Window::Impl* App::Impl::window_of(WebKitWebView* view) {
    for (auto& window : windows)
        if (window->impl().view == view) return &window->impl();
    return nullptr;
}

// Erasing the entry destroys the Window, so the caller must not use the pointer afterwards. Losing
// the last window ends the loop, but only while run() is inside it, since gtk_main_quit needs a
// running loop.
void App::Impl::forget(Window::Impl* window) {
    std::erase_if(windows, [&](const auto& w) { return &w->impl() == window; });
    if (windows.empty() && running) gtk_main_quit();
}

App::App(const AppSettings& settings) : impl_(std::make_unique<Impl>()) {
    // Only the program's own arguments matter; GTK is given none to read.
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no display is available");
    choose_renderer();
    impl_->settings = settings;
    impl_->bridge_script = bridge_for(settings, false);
    impl_->context = make_context(settings);
    WebKitWebContext* context = impl_->context.get();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, settings.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, settings.scheme.c_str());
    webkit_web_context_register_uri_scheme(context, settings.scheme.c_str(), handle_scheme_request,
                                           impl_.get(), nullptr);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    set_spelling(context, settings.spell_languages);
    if (settings.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), impl_.get());
    }
}

// The loop ends only because destroy() takes the window out of the list; a change there that
// leaves the entry in place would make it spin.
App::~App() {
    // Windows go first: their web views belong to the context.
    while (!impl_->windows.empty())
        impl_->windows.back()->impl().destroy();
}

void App::post(std::function<void()> task) {
    post_to_loop(std::move(task));
}

// With no window it returns at once, since no closing window would ever end the loop. The running
// flag tells forget() and quit() whether there is a loop to stop.
int App::run() {
    if (impl_->windows.empty()) return impl_->exit_code;
    impl_->running = true;
    gtk_main();
    impl_->running = false;
    return impl_->exit_code;
}

// Before run() this only stores the code, which run() returns later; the last call decides.
void App::quit(int code) {
    impl_->exit_code = code;
    if (impl_->running) gtk_main_quit();
}

std::vector<std::string> person_languages() {
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
        names.emplace_back(*name);
    return names;
}

}  // namespace platform
