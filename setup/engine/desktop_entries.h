// The editor's place on the desktop: its launcher (the Start menu shortcut of this
// platform) with its icon, the sheet types it opens, and the desktop's databases that
// learn of them.
#pragma once

#include <string>
#include <vector>

namespace ruvo::setup {

// The launcher's text for the editor installed at `folder`; throws std::runtime_error
// for a folder the launcher format cannot name.
std::string desktop_entry_text(const std::string& folder, const std::string& exe,
                               const std::string& icon);

// The sheet types' description for the desktop's type database.
std::string mime_package_text();

// Where the type description goes.
std::string mime_package_path();

// Writes `text` beside `path`, flushes it and renames it over; throws std::runtime_error.
void write_file_whole(const std::string& path, const std::string& text);

// Runs the desktop's database tools where they exist; what they say is not needed.
void refresh_desktop_databases();

}  // namespace ruvo::setup
