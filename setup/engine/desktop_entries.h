// The editor's place on the desktop: its Start menu shortcut (a launcher file on Linux,
// a shell link on Windows) with its icon, and the sheet types it opens.
#pragma once

#include <optional>
#include <string>

namespace ruvo::setup {

// Makes the shortcut file `path` that starts the editor `exe` installed at `folder`,
// with the icon file `icon` inside it when one is named. Throws std::runtime_error.
void write_shortcut(const std::string& path, const std::string& folder, const std::string& exe,
                    const std::string& icon);

// The file that tells the desktop which sheet types the editor opens, for the
// uninstaller to remove; none where the platform keeps no such file.
std::optional<std::string> file_types_path();

// Tells the desktop that the editor `exe` installed at `folder` opens sheets (".qib" and
// ".nalu"), shown with the icon file `icon` inside it when one is named: a file on Linux
// (file_types_path), the user's classes in the registry on Windows. Throws
// std::runtime_error.
void write_file_types(const std::string& folder, const std::string& exe, const std::string& icon);

// Takes back what write_file_types told the desktop, but for the file it wrote, which
// the uninstaller removes by its record with the others.
void remove_file_types();

// Lets the desktop learn of shortcuts and sheet types written or removed; what its tools
// say is not needed.
void refresh_desktop_databases();

// After a removal: takes away the desktop's caches of shortcuts and sheet types where they
// are made from nothing any more (no launcher, no type package left), with the folders
// they leave empty, so that nothing only the install made stays behind.
void forget_empty_desktop_databases();

// Writes `text` beside `path`, flushes it and renames it over, making the folders on
// its way. Throws std::runtime_error.
void write_file_whole(const std::string& path, const std::string& text);

}  // namespace ruvo::setup
