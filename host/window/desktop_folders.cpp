/*
 * Turns a snapshot of three environment variables into folder paths, and creates folders on
 * request. The lookups take the snapshot as an argument and don't read the environment themselves.
 * Both fall back to a default below the home folder when an XDG variable is unusable, and neither
 * creates what it names; that is left to make_folder.
 */
#include "host/window/desktop_folders.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    // A null pointer must not reach std::string, so unset and empty variables look the same from
    // here on.
    return value ? value : "";
}

// An XDG variable counts only when it is an absolute path.
fs::path base_dir(const std::string& value, const fs::path& fallback) {
    return !value.empty() && value.front() == '/' ? fs::path(value) : fallback;
}

// The value of `key` on a line `key="value"` (spaces around allowed, as
// the shell reads it), or nothing.
bool quoted_value(std::string line, const std::string& key, std::string& value) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, key.size() + 1, key + "=") != 0) return false;
    line = line.substr(first + key.size() + 1);
    const auto last = line.find_last_not_of(" \t\r");
    // A lone quote is both first and last character; without the check for 0, last - 1 would wrap
    // round.
    if (last == std::string::npos || line.front() != '"' || line[last] != '"' || last == 0) return false;
    value = line.substr(1, last - 1);
    return true;
}

}  // namespace

DesktopEnvironment DesktopEnvironment::from_process() {
    return {variable("HOME"), variable("XDG_CONFIG_HOME"), variable("XDG_STATE_HOME")};
}

fs::path xdg_user_dir(const DesktopEnvironment& environment, const std::string& name) {
    const fs::path home = environment.home;
    const fs::path config = base_dir(environment.config_home, home / ".config");
    std::ifstream file(config / "user-dirs.dirs");
    const std::string key = "XDG_" + name + "_DIR";
    std::string line, value;
    fs::path found = home;
    // A later matching line overrides an earlier one; a file that can't be opened gives no lines,
    // leaving home.
    while (std::getline(file, line)) {
        if (!quoted_value(line, key, value)) continue;
        // With home /home/u, "$HOME/Pictures" loses its first 6 characters and becomes
        // /home/u/Pictures.
        if (value.starts_with("$HOME/")) found = home / value.substr(6);
        else if (value == "$HOME") found = home;
        else if (value.starts_with("/")) found = value;
    }
    return found;
}

fs::path flyover_state_dir(const DesktopEnvironment& environment) {
    return base_dir(environment.state_home, fs::path(environment.home) / ".local" / "state") / "flyover";
}

std::string make_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return error.message();
    // A failed query also returns false here, so it gets this same message.
    if (!fs::is_directory(folder, error)) return "not a folder";
    return {};
}

}  // namespace host
