#include "shell/src/dialog_folder.h"

#include <filesystem>

#include "shell/src/command.h"
#include "shell/src/file_system.h"
#include "shell/src/page_path.h"
#include "shell/src/path_rule.h"
#include "shell/src/recent_list.h"

namespace ruvo {
namespace {

bool is_folder(const std::string& path) {
    return !path.empty() && path_exists(path) && !is_existing_non_folder(path);
}

}  // namespace

std::string folder_of(const std::string& path) {
    // Through the library's own paths, which know each system's separators.
    const std::filesystem::path whole(std::u8string(path.begin(), path.end()));
    if (!whole.has_parent_path() || !whole.has_filename()) return {};
    const std::u8string folder = whole.parent_path().u8string();
    return std::string(folder.begin(), folder.end());
}

std::string DialogFolders::start(const Granted& granted, const std::optional<std::string>& front) const {
    // A path the page names is only looked at when it was handed over: the page cannot
    // have the shell look into folders the person never showed it.
    if (front && !path_rule_error(*front) && granted.contains(*front))
        if (std::string folder = folder_of(*front); is_folder(folder)) return folder;
    {
        std::lock_guard guard(mutex_);
        if (is_folder(last_)) return last_;
    }
    // The list holds the page's texts for its paths.
    const auto recent = read_recent_list();
    if (!recent.empty()) try {
            if (std::string folder = folder_of(path_from_page(recent.front())); is_folder(folder)) return folder;
        } catch (const CommandError&) {
        }
    return {};
}

void DialogFolders::answered(const std::string& path) {
    std::string folder = folder_of(path);
    if (folder.empty()) return;
    std::lock_guard guard(mutex_);
    last_ = std::move(folder);
}

}  // namespace ruvo
