// Where a program started from the desktop's menu keeps its files: the
// user's pictures and videos folders as xdg-user-dir finds them, and the
// state folder of the XDG base directories.
#ifndef FLYOVER_HOST_WINDOW_DESKTOP_FOLDERS_H
#define FLYOVER_HOST_WINDOW_DESKTOP_FOLDERS_H

#include <filesystem>
#include <string>

namespace host {

// What the folders are found from: the environment's HOME,
// XDG_CONFIG_HOME and XDG_STATE_HOME (empty when unset).
struct DesktopEnvironment {
    std::string home;
    std::string config_home;
    std::string state_home;
    static DesktopEnvironment from_process();
};

// XDG_<NAME>_DIR ("PICTURES", "VIDEOS") from user-dirs.dirs in the config
// folder (default ~/.config), as xdg-user-dir reads it: a quoted value,
// absolute or starting "$HOME/". The home folder when none is given.
std::filesystem::path xdg_user_dir(const DesktopEnvironment& environment, const std::string& name);

// $XDG_STATE_HOME/flyover, by default ~/.local/state/flyover.
std::filesystem::path flyover_state_dir(const DesktopEnvironment& environment);

// Makes `folder` and any folders above it that are missing; "" or the reason.
std::string make_folder(const std::filesystem::path& folder);

}  // namespace host

#endif
