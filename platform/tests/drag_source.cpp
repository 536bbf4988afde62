// A drag source for the desktop tests: a small window that offers files as a drag of
// "text/uri-list", as a file manager does, so a pointer driven through the X server can drop them
// on the editor's window. Each path comes as its bytes in hexadecimal, since a name that is not
// UTF-8 cannot always pass through the test's own process as text.
//   ruvo-drag-source HEX-PATH...
// Prints "ready" once the window is shown, and "ended" when a drag ends.
#include <gtk/gtk.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<std::string> from_hex(const std::string& hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t k = 0; k < hex.size(); k += 2) {
        const int hi = g_ascii_xdigit_value(hex[k]), lo = g_ascii_xdigit_value(hex[k + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer paths) {
    std::vector<std::string> uris;
    for (const std::string& path : *static_cast<const std::vector<std::string>*>(paths)) {
        g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        uris.emplace_back(uri);
    }
    std::vector<gchar*> list;
    for (std::string& uri : uris) list.push_back(uri.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
    std::puts("ended");
    std::fflush(stdout);
}

void on_map(GtkWidget*, gpointer) {
    std::puts("ready");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return 1;
    std::vector<std::string> paths;
    for (int k = 1; k < argc; ++k) {
        const std::optional<std::string> path = from_hex(argv[k]);
        if (!path || !g_path_is_absolute(path->c_str())) {
            std::fputs("usage: ruvo-drag-source HEX-OF-AN-ABSOLUTE-PATH...\n", stderr);
            return 2;
        }
        paths.push_back(*path);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), &paths);
    g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    g_signal_connect(window, "map", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
