/*
 * Fills the installer's shared state at start-up from the switches, the payload in its own file
 * and the installed editor.
 */
#include "setup/shell/src/shared.h"

namespace ruvo::setup {

void make_shared(Shared& shared, const std::string& own_path, const std::vector<std::string>& args) {
    const Switches switches = read_switches(args);
    shared.own_path = own_path;
    shared.payload = read_payload(own_path);
    // key() reads the payload, so that comes first; the mode then needs both.
    shared.installed = read_installed(shared.key());
    shared.mode = choose_mode(switches.uninstall, shared.payload.has_value(), shared.installed.has_value());
    shared.log_path = log_file_path();
    shared.log.open(shared.log_path);
    shared.fake = switches.fake;
    shared.dir = switches.dir;
    shared.uninstall_switch = switches.uninstall;
    shared.silent_switch = switches.silent;
    shared.args = switches.args;
}

}  // namespace ruvo::setup
