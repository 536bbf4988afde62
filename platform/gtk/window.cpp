// One window: a GTK toplevel holding the web view, its operations, its events to the
// page (resized, close-requested, drag-drop), and the native file dialogs.
#include <nlohmann/json.hpp>
#include <tuple>

#include "platform/drop_event.h"
#include "platform/gtk/backend.h"

namespace platform {

namespace {

using Json = nlohmann::json;

// The web view's own menu offers what works on the page: the spelling suggestions and the
// clipboard. Its other entries leave or reload the page (losing unsaved words), edit the
// page behind the editor's back (font, underline, outline, writing direction, Unicode
// control characters, input methods) or do nothing here (the greyed spelling entries).
bool menu_keeps(WebKitContextMenuAction action) {
    // This is a list of what stays: an action not named here, including one that a newer WebKitGTK
    // adds, falls to the default and is removed.
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return true;
        default:
            return false;
    }
}

// Works in one pass, remembering the last item kept. With Cut, separator, Reload, separator,
// Paste: Cut and the first separator stay, Reload goes, the second separator goes because a
// separator was kept last, and Paste stays.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    // Removing an item changes the menu's own list, so the walk goes over a copy. Only the list
    // cells are copied; the items still belong to the menu.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    // A separator stays only between two groups that both keep something.
    WebKitContextMenuItem* last_kept = nullptr;
    for (GList* at = items; at; at = at->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
        const bool separator = webkit_context_menu_item_is_separator(item);
        // A separator at the very top finds no kept item before it and is removed.
        const bool keep = separator ? last_kept && !webkit_context_menu_item_is_separator(last_kept)
                                    : menu_keeps(webkit_context_menu_item_get_stock_action(item));
        if (keep)
            last_kept = item;
        else
            webkit_context_menu_remove(menu, item);
    }
    // The pass cannot know that nothing kept will follow a separator, so one left at the end is
    // taken off afterwards.
    if (last_kept && webkit_context_menu_item_is_separator(last_kept)) webkit_context_menu_remove(menu, last_kept);
    g_list_free(items);
    // Nothing left: no menu at all rather than an empty one.
    return webkit_context_menu_get_n_items(menu) == 0;
}

// The page stays on its own origin; links go out through the program's commands.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer window_impl) {
    auto& window = *static_cast<Window::Impl*>(window_impl);
    // FALSE leaves the decision about a response to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitURIRequest* request =
            webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
        const std::string origin = window.app.settings.scheme + "://" + window.app.settings.host + "/";
        if (std::string_view(webkit_uri_request_get_uri(request)).starts_with(origin)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
    }
    // Reached by navigations that leave the origin and by every request for a new window, even one
    // for the page's own origin. TRUE tells WebKit that the decision has been made.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A crashed page comes back; the recovery copies hold what was unsaved.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    webkit_web_view_reload(view);
}

// The window's title follows the page's, for the task bar and window lists.
void on_title(WebKitWebView* view, GParamSpec*, gpointer window_impl) {
    auto& window = *static_cast<Window::Impl*>(window_impl);
    const gchar* title = webkit_web_view_get_title(view);
    // While the page has no title, the window keeps the one it had: at first the title from the
    // settings.
    if (window.window && title && *title) gtk_window_set_title(GTK_WINDOW(window.window), title);
}

// The web view's own close (a WebDriver session ending) closes the window without the
// page's question.
void on_view_close(WebKitWebView*, gpointer window_impl) {
    // Destroying the widget sends no delete-event, so on_delete is not run.
    static_cast<Window::Impl*>(window_impl)->destroy();
}

// Answers GTK's question whether to close: FALSE lets the default handler destroy the window, TRUE
// keeps it. `close_held` is set by the page through the "hold-close" operation.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer window_impl) {
    auto& window = *static_cast<Window::Impl*>(window_impl);
    // Until the page listens, or when it cannot answer, the window closes at once.
    if (!window.close_held || !webkit_web_view_get_is_web_process_responsive(window.view)) return FALSE;
    // The window stays until the page decides. To let it go the page sends the "destroy"
    // operation, as "close" would only lead back here.
    window.emit("window:close-requested", "null");
    return TRUE;
}

// The widgets are going away, so the pointers are cleared first: emit, announce, operate and
// destroy test them and do nothing once they are null. forget comes last, and `window` is not
// touched after it.
void on_destroyed(GtkWidget*, gpointer window_impl) {
    auto& window = *static_cast<Window::Impl*>(window_impl);
    window.window = nullptr;
    window.view = nullptr;
    window.notice = nullptr;
    window.app.forget(&window);
}

// GTK allocates on many layouts that change nothing, so the last reported state is kept and
// compared. A second allocation at 800 by 600 sends no event.
void on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer window_impl) {
    auto& window = *static_cast<Window::Impl*>(window_impl);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    const bool maximised = gtk_window_is_maximized(GTK_WINDOW(widget));
    // The maximised state is compared too, though the event does not carry it: the page hears of a
    // change even at an unchanged size and can then ask "is-maximised".
    if (width == window.width && height == window.height && maximised == window.maximised) return;
    window.width = width;
    window.height = height;
    window.maximised = maximised;
    window.emit("window:resized", Json{{"width", width}, {"height", height}}.dump());
}

// Maximising may show in the state before or after the new size is allocated. Both signals go
// through the same comparison, so the one that finds nothing new stays silent. The rectangle is
// not used there and may be null.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState*, gpointer window_impl) {
    on_size_allocate(widget, nullptr, window_impl);
    return FALSE;
}

// Gives the local files among the dragged URIs, decoded: "a%20b.txt" in a file URI becomes "a
// b.txt". Data without URIs gives a null array, which both the loop and g_strfreev accept.
std::vector<std::string> paths_of(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri && *uri; ++uri) {
        gtk::GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
        // A URI that names no local file, such as a web address, converts to null and is left out.
        if (path) paths.emplace_back(path.get());
    }
    g_strfreev(uris);
    return paths;
}

// The web view asks for a drag's data while it moves over the page; the paths are
// kept and reported when it is dropped.
void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                  gpointer window_impl) {
    // The list is replaced, not added to, so repeated requests during one drag make no duplicates
    // and a drag of plain text empties what an earlier drag left.
    static_cast<Window::Impl*>(window_impl)->dragged = paths_of(data);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer window_impl) {
    auto& window = *static_cast<Window::Impl*>(window_impl);
    // No files in this drag: the web view handles the drop by itself.
    if (window.dragged.empty()) return FALSE;
    // The paths are taken out of the window first, so the next drag starts with an empty list
    // whatever the drop handler does.
    const std::vector<std::string> paths = std::move(window.dragged);
    window.dragged.clear();
    // drop_event gets the program's handler and the paths; the page is told only when it returns
    // an event.
    if (const auto event = drop_event(window.drop_handler, paths))
        window.emit("window:drag-drop", *event);
    // FALSE lets the web view's own drop handling go on.
    return FALSE;
}

// Does nothing on purpose: GTK sends drag-leave just before drag-drop as well, so clearing
// `dragged` here would lose the paths before on_drag_drop reads them.
void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer) {}

// A frameless window has no system border to grab: presses near its edges resize it.
constexpr int edge = 6;

// A notice's words follow this in the operation's name, percent-encoded.
constexpr std::string_view announce_prefix = "announce/";

// `x` and `y` are relative to the widget. At a width of 800, x below 6 is the left edge and x from
// 794 up is the right one. Anything further in gives none.
std::optional<GdkWindowEdge> edge_at(GtkWidget* widget, double x, double y) {
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    const bool left = x < edge, right = x >= width - edge, top = y < edge, bottom = y >= height - edge;
    // Corners come before sides because a corner point meets both tests: (3, 2) is top and left,
    // and would resize only upwards if `top` alone were asked first.
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

// Connected only for frameless windows. FALSE passes the press on to the page; TRUE keeps it from
// the page because a resize has begun.
gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer window_impl) {
    auto& window = *static_cast<Window::Impl*>(window_impl);
    // GTK reports a double click as a further event of another type, which is passed on here, so
    // one press starts at most one resize.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
    // Stored before the checks below, so that start_drag knows the place of the press in windows
    // that are fixed in size or maximised too. These are screen coordinates, unlike the ones
    // edge_at takes.
    window.pressed_at = {static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
    if (!window.settings.resizable || gtk_window_is_maximized(GTK_WINDOW(window.window))) return FALSE;
    const auto at = edge_at(widget, event->x, event->y);
    if (!at) return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(window.window), *at, 1, static_cast<int>(event->x_root),
                                 static_cast<int>(event->y_root), event->time);
    return TRUE;
}

gtk::GObjectPtr<GtkFileFilter> filter_of(const FileFilter& filter) {
    GtkFileFilter* made = gtk_file_filter_new();
    // A new filter has a floating reference. Sinking it makes it an ordinary one that the returned
    // pointer owns and drops.
    g_object_ref_sink(made);
    gtk_file_filter_set_name(made, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
        // GTK 3 matches patterns by case, so each letter matches either case.
        std::string pattern = "*.";
        // "md" becomes "*.[mM][dD]" and "mp3" becomes "*.[mM][pP]3": characters other than ASCII
        // letters are added unchanged.
        for (const char c : extension) {
            if (g_ascii_isalpha(c))
                pattern += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
            else
                pattern += c;
        }
        gtk_file_filter_add_pattern(made, pattern.c_str());
    }
    return gtk::GObjectPtr<GtkFileFilter>(made);
}

// Carries the caller's callback across the C signal. show_dialog allocates it and
// on_dialog_response frees it.
struct DialogRun {
    GtkFileChooserNative* dialog;
    std::function<void(std::vector<std::string>)> done;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes back the ownership that show_dialog released, so the record is freed when this
    // returns, after `done` has run.
    std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
    std::vector<std::string> paths;
    // Any other response, such as Cancel or closing the dialog, leaves the list empty, which is
    // how callers recognise it.
    if (response == GTK_RESPONSE_ACCEPT) {
        // Both the list and its strings belong to the caller: each string is freed once copied,
        // the cells afterwards.
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* at = files; at; at = at->next) {
            paths.emplace_back(static_cast<char*>(at->data));
            g_free(at->data);
        }
        g_slist_free(files);
    }
    // Drops the reference from gtk_file_chooser_native_new. It is done before the callback, which
    // may take its time or open another dialog.
    g_object_unref(dialog);
    run->done(std::move(paths));
}

// A dialog given no folder would start in the program's working folder (or GTK's recent
// files), which the person never chose: it starts in their documents folder instead.
void start_in(GtkFileChooser* chooser, const std::string& folder) {
    // An empty folder, or one the chooser refuses, falls through to the documents folder and then
    // to the home folder.
    if (!folder.empty() && gtk_file_chooser_set_current_folder(chooser, folder.c_str())) return;
    // Null when the system names no documents folder. The string belongs to GLib and must not be
    // freed.
    const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR) &&
        gtk_file_chooser_set_current_folder(chooser, documents))
        return;
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
}

// Returns as soon as the dialog is shown. `set_up` is called before that, so it may capture the
// caller's locals by reference; `done` runs later, from on_dialog_response, and must own what it
// uses.
void show_dialog(GtkWindow* owner, GtkFileChooserAction action, const std::string& title,
                 const FileFilter& filter, const std::string& folder,
                 const std::function<void(GtkFileChooser*)>& set_up,
                 std::function<void(std::vector<std::string>)> done) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), owner, action, action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open",
        "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The chooser takes its own reference to the filter; ours ends with this function.
    auto made = filter_of(filter);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), made.get());
    start_in(GTK_FILE_CHOOSER(dialog), folder);
    set_up(GTK_FILE_CHOOSER(dialog));
    auto run = std::make_unique<DialogRun>(DialogRun{dialog, std::move(done)});
    // From here the signal handler owns the record. It frees the record on the first response, so
    // the dialog must not be shown again.
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), run.release());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

// Only stores its arguments: the widgets are made by build. `app` is used by the signal handlers
// and by the task that operate posts, so it must outlive the window.
Window::Impl::Impl(App::Impl& app, WindowSettings settings, CommandHandler commands)
    : app(app), settings(std::move(settings)), commands(std::move(commands)) {}

// To be called once, before the other operations. The signals and the bridge script are in place
// before the page is loaded, so the first navigation already passes on_decide_policy. The signals
// carry a bare `this`, so the Impl must stay at its address while the widgets live.
void Window::Impl::build() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* top = GTK_WINDOW(window);
    gtk_window_set_title(top, settings.title.c_str());
    gtk_window_set_default_size(top, settings.width, settings.height);
    // One side is enough to set the hint: a minimum of 400 by 0 limits the width and leaves the
    // height free.
    if (settings.min_width > 0 || settings.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = settings.min_width;
        hints.min_height = settings.min_height;
        gtk_window_set_geometry_hints(top, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (settings.centred) gtk_window_set_position(top, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(top, !settings.frameless);
    gtk_window_set_resizable(top, settings.resizable);
    // Opaque white remains when the colour in the settings cannot be parsed.
    GdkRGBA background{1, 1, 1, 1};
    gdk_rgba_parse(&background, settings.background.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The window's edges are its own here (on_press), the top one too.
    const std::string script = bridge_for_window(app.bridge_script, settings, 0);
    WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                      nullptr);
    // Injected at document start, so the bridge is there before the page's own scripts run, and
    // again after each load, including the reload that follows a crash. Frames inside the page do
    // not get it.
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);

    WebKitSettings* web = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(web, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(web, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(web, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(web, app.settings.automation);

    // The context, the content manager and the automation flag can be given only while the view is
    // being constructed, so they go through g_object_new and not through setters.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context.get(),
                                        "user-content-manager", content, "settings", web,
                                        "is-controlled-by-automation", app.settings.automation, nullptr));
    // The view holds its own references to both, so ours are dropped.
    g_object_unref(content);
    g_object_unref(web);
    webkit_web_view_set_background_color(view, &background);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
    // With a system border the window manager does the resizing. `pressed_at` then stays empty and
    // start_drag uses the pointer's position.
    if (settings.frameless) g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroyed), this);
    g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);

    // The notice lies over the page, of no width and letting every press through.
    GtkWidget* layers = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(layers), GTK_WIDGET(view));
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // Start and end alignment keep the bar at its natural size in a bottom corner; by default it
    // would be stretched over the whole page.
    gtk_widget_set_halign(bar, GTK_ALIGN_START);
    gtk_widget_set_valign(bar, GTK_ALIGN_END);
    atk_object_set_role(gtk_widget_get_accessible(bar), ATK_ROLE_STATUSBAR);
    notice = gtk_label_new("");
    atk_object_set_role(gtk_widget_get_accessible(notice), ATK_ROLE_NOTIFICATION);
    // Keeps the show_all at the end of this method from showing the notice, which appears only
    // through announce.
    gtk_widget_set_no_show_all(notice, TRUE);
    gtk_container_add(GTK_CONTAINER(bar), notice);
    gtk_overlay_add_overlay(GTK_OVERLAY(layers), bar);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(layers), bar, TRUE);
    gtk_container_add(GTK_CONTAINER(window), layers);
    const std::string start = app.settings.scheme + "://" + app.settings.host + "/" + settings.start_page;
    webkit_web_view_load_uri(view, start.c_str());
    gtk_widget_show_all(window);
}

// Runs a call in the page and does not wait for it. The event name is quoted as JSON, but
// `payload_json` goes in as it is and so must be valid JSON. A resize gives emit("window:resized",
// {"height":600,"width":800}).
void Window::Impl::emit(std::string_view event, std::string_view payload_json) {
    // The view is gone once the window has been destroyed; the event is then dropped.
    if (!view) return;
    // The first half of the expression makes the call do nothing in a document that has no bridge.
    const std::string script = "globalThis.ruvoShell && globalThis.ruvoShell.emit(" +
                               Json(std::string(event)).dump() + ", " + std::string(payload_json) + ")";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// Hands the move over to the window manager. `window` must not be null, which operate checks
// before calling.
void Window::Impl::start_drag() {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The page's request arrives after the press, when the pointer may have moved on. Starting
    // from a press at x 100 and not from the pointer's 112 keeps the grabbed point under the
    // pointer.
    if (pressed_at) std::tie(x, y) = *pressed_at;
    gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
}

void Window::Impl::announce(std::string_view words) {
    if (!notice) return;
    // Shown again with its new words: a reader speaks a notice as it shows.
    gtk_widget_hide(notice);
    if (words.empty()) return;
    // The words become the accessible name only. The label's text stays empty, so nothing is drawn
    // over the page.
    atk_object_set_name(gtk_widget_get_accessible(notice), std::string(words).c_str());
    gtk_widget_show(notice);
}

void Window::Impl::destroy() {
    // The destroy signal runs on_destroyed, which clears `window`, so a second call does nothing.
    if (window) gtk_widget_destroy(window);
}

// Returns JSON text for the page: "true" or "false" for "is-maximised", "null" for everything
// else, including a name it does not know and a window already destroyed.
std::string Window::Impl::operate(std::string_view op) {
    if (!window) return "null";
    GtkWindow* top = GTK_WINDOW(window);
    if (op == "minimise") {
        gtk_window_iconify(top);
    } else if (op == "toggle-maximise") {
        if (gtk_window_is_maximized(top))
            gtk_window_unmaximize(top);
        else
            gtk_window_maximize(top);
    } else if (op == "is-maximised") {
        return gtk_window_is_maximized(top) ? "true" : "false";
    } else if (op == "show") {
        gtk_widget_show(window);
    } else if (op == "unminimise") {
        gtk_window_deiconify(top);
    } else if (op == "focus") {
        gtk_window_present(top);
    } else if (op == "close") {
        // Goes through the delete event, so on_delete may ask the page first; "destroy" below does
        // not ask.
        gtk_window_close(top);
    } else if (op == "hold-close") {
        close_held = true;
    } else if (op == "destroy") {
        // After the answer has gone back to the page.
        const std::string label = settings.label;
        App::Impl* owner = &app;
        post_to_loop([owner, label] {
            // Leaves the loop straight after destroying: on_destroyed calls forget on the same
            // app, so the list must not be walked any further.
            for (auto& w : owner->windows)
                if (w->label() == label) return w->impl().destroy();
        });
    } else if (op == "start-drag") {
        start_drag();
    } else if (op.starts_with(announce_prefix)) {
        // "announce/Saved%20now" announces "Saved now". Words with a broken escape decode to null,
        // and the notice stays as it was.
        gtk::GCharPtr words(g_uri_unescape_string(std::string(op.substr(announce_prefix.size())).c_str(), nullptr));
        if (words) announce(words.get());
    }
    return "null";
}

void Window::open_dialog(const OpenDialog& dialog, std::function<void(std::vector<std::string>)> done) {
    // The lambda may hold `dialog` by reference because show_dialog calls it before returning.
    // `done` receives an empty list when the person cancels.
    show_dialog(GTK_WINDOW(impl_->window), GTK_FILE_CHOOSER_ACTION_OPEN, dialog.title, dialog.filter,
                dialog.folder, [&](GtkFileChooser* chooser) { gtk_file_chooser_set_select_multiple(chooser, dialog.several); },
                std::move(done));
}

void Window::save_dialog(const SaveDialog& dialog, std::function<void(std::optional<std::string>)> done) {
    show_dialog(GTK_WINDOW(impl_->window), GTK_FILE_CHOOSER_ACTION_SAVE, dialog.title, dialog.filter,
                dialog.folder, [&](GtkFileChooser* chooser) {
                    gtk_file_chooser_set_current_name(chooser, dialog.suggested_name.c_str());
                    // The chooser itself asks before an existing file is chosen, so a path that
                    // reaches `done` has been confirmed.
                    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
                },
                [done = std::move(done)](std::vector<std::string> paths) {
                    // Turns the shared list form into one optional path: an empty list means the
                    // dialog was cancelled, and a save dialog gives at most one name.
                    if (paths.empty())
                        done(std::nullopt);
                    else
                        done(std::move(paths.front()));
                });
}

}  // namespace platform
