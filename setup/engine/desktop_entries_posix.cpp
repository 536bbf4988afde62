#include "setup/engine/desktop_entries.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "setup/shell/src/setup_process.h"

namespace ruvo::setup {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, for XDG_DATA_HOME and HOME alike.
std::string data_home() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return data;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.local/share";
}

// One argument of an Exec line: quoted, with the characters the format reserves escaped,
// then every backslash doubled for the file's own string escapes and % doubled for the
// field codes.
std::string exec_argument(const std::string& arg) {
    // A folder a$b turns into "a\$b" in the first loop and "a\\$b" in the second; the desktop
    // undoes the two in the opposite order.
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// For keys that hold a plain string: only the backslash needs escaping, and % stays single because
// field codes belong to Exec.
std::string string_value(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string desktop_entry_text(const std::string& folder, const std::string& exe,
                               const std::string& icon) {
    // A line break would end the value early and let the rest of the name be read as further keys.
    if (folder.find_first_of("\n\r") != std::string::npos)
        throw std::runtime_error("the folder's name holds a line break");
    const std::string program = (fs::path(folder) / exe).string();
    // %F is added after exec_argument so that its % is not doubled and it stands outside the
    // quotes, where the desktop replaces it with the opened files.
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Quib Ruvo\n"
        "GenericName=Sheet editor\n"
        "Comment=Edit Quib sheets\n"
        "Exec=" + exec_argument(program) + " %F\n"
        "TryExec=" + string_value(program) + "\n";
    if (!icon.empty()) text += "Icon=" + string_value((fs::path(folder) / icon).string()) + "\n";
    text +=
        "Terminal=false\n"
        "Categories=Office;WordProcessor;\n"
        "MimeType=application/vnd.quib+zip;application/nalu+zip;\n"
        "StartupNotify=true\n";
    return text;
}

// The two type names have to match the MimeType line of the launcher entry, or the desktop would
// not link these sheets to the editor.
std::string mime_package_text() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/vnd.quib+zip">
    <comment>Quib sheet</comment>
    <sub-class-of type="application/zip"/>
    <glob pattern="*.qib"/>
  </mime-type>
  <mime-type type="application/nalu+zip">
    <comment>Quib Nalu sheet</comment>
    <sub-class-of type="application/zip"/>
    <glob pattern="*.nalu"/>
  </mime-type>
</mime-info>
)";
}

std::string mime_package_path() {
    return data_home() + "/mime/packages/app.quib.ruvo.xml";
}

}  // namespace

void write_shortcut(const std::string& path, const std::string& folder, const std::string& exe,
                    const std::string& icon) {
    write_file_whole(path, desktop_entry_text(folder, exe, icon));
}

std::optional<std::string> file_types_path() {
    return mime_package_path();
}

// The launcher names the types it opens; the package names the types.
void write_file_types(const std::string&, const std::string&, const std::string&) {
    write_file_whole(mime_package_path(), mime_package_text());
}

namespace {

// What update-mime-database makes in a type database folder from its "packages".
constexpr const char* mime_made[] = {"XMLnamespaces", "aliases", "generic-icons", "globs",
                                     "globs2", "icons", "magic", "mime.cache",
                                     "subclasses", "treemagic", "types", "version"};

bool empty_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec) && fs::is_empty(folder, ec) && !ec;
}

}  // namespace

void forget_empty_desktop_databases() {
    const fs::path data = data_home();
    std::error_code ec;

    // A type database holds only what is made from its packages: with none left, it
    // describes nothing. Anything in it that is not its own keeps the folder.
    const fs::path mime = data / "mime";
    if (fs::is_directory(mime, ec) && (!fs::exists(mime / "packages", ec) || empty_folder(mime / "packages"))) {
        for (const char* name : mime_made) fs::remove(mime / name, ec);
        // One folder per media type, each emptied when the database was made again.
        for (const auto& entry : fs::directory_iterator(mime, ec))
            if (empty_folder(entry.path())) fs::remove(entry.path(), ec);
        fs::remove(mime, ec);
    }

    // The launcher folder's cache of types, with no launcher left to describe.
    const fs::path applications = data / "applications";
    const fs::path cache = applications / "mimeinfo.cache";
    if (fs::is_regular_file(cache, ec)) {
        bool only_cache = true;
        for (const auto& entry : fs::directory_iterator(applications, ec))
            if (entry.path() != cache) only_cache = false;
        if (only_cache && !ec) fs::remove(cache, ec);
    }
    fs::remove(applications, ec);
}

// Nothing but the package's file, which the record names.
void remove_file_types() {}

void refresh_desktop_databases() {
    const std::string data = data_home();
    const std::pair<const char*, std::string> tools[] = {
        {"update-mime-database", data + "/mime"},
        {"update-desktop-database", data + "/applications"},
    };
    for (const auto& [tool, folder] : tools) {
        std::error_code ec;
        // Without the folder there is nothing to index, so its tool is not started.
        if (!fs::is_directory(folder, ec)) continue;
        auto started = Process::start(tool, {folder});
        if (started.index() == 0) std::get<0>(started).wait();
    }
}

}  // namespace ruvo::setup
