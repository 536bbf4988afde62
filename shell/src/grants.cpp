/*
 * Records which paths were handed over and checks later requests against that record, and queues
 * start-up paths until they are taken.
 */
#include "shell/src/grants.h"

#include "shell/src/command.h"
#include "shell/src/path_rule.h"

namespace ruvo {

void Granted::grant(std::string_view path) {
    // contains must build its key the same way, or granted paths would not be found.
    std::string key = grant_key(path);
    std::lock_guard lock(mutex_);
    keys_.insert(std::move(key));
}

bool Granted::contains(std::string_view path) const {
    const std::string key = grant_key(path);
    std::lock_guard lock(mutex_);
    return keys_.contains(key);
}

void Startup::push(std::string path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(std::move(path));
}

std::vector<std::string> Startup::take() {
    std::lock_guard lock(mutex_);
    // Under one lock, a path pushed meanwhile lands in this batch or the next, never in both or
    // neither.
    return std::exchange(paths_, {});
}

void allow_path(const Granted& granted, std::string_view path) {
    if (auto error = path_rule_error(path)) throw CommandError(*error);
    if (!granted.contains(path)) throw CommandError(std::string(not_given_text));
}

bool grant_if_sheet_path(Granted& granted, std::string_view path) {
    if (path_rule_error(path)) return false;
    granted.grant(path);
    return true;
}

}  // namespace ruvo
