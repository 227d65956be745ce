// The window's settings, kept from one run to the next in a text file that
// a person can read and edit: one `key = value` a line, a line starting
// with `#` a comment. Reading checks each line; a bad one is said as
// "FILE:LINE: what is wrong" and skipped. Saving sets only the keys that
// changed and keeps every other line as it was: the comments, the order,
// keys this version does not know. A new file starts with a comment that
// says what each key does.
#ifndef FLYOVER_HOST_SETTINGS_SETTINGS_H
#define FLYOVER_HOST_SETTINGS_SETTINGS_H

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/record/record_format.h"
#include "host/screen/scanout.h"
#include "host/smooth/smooth_view.h"

namespace host {

// Each one unset where the file does not give it (the options' defaults).
struct Settings {
    std::optional<Size> window_size;  // in the desktop's units, as SDL sizes windows
    std::optional<bool> fullscreen;
    std::optional<int> scale;  // 1 to 32; wins over window_size
    std::optional<Aspect> aspect;
    std::optional<View> view;
    std::optional<RecordFormat> record_format;  // F10's
    std::optional<int> record_scale;            // F10's, 1 to 4
    std::optional<int> picture_scale;           // F12's, 1 to 4
    std::optional<std::filesystem::path> save_folder;
    std::optional<bool> hint_shown;  // the first start's "F1: keys"
    friend bool operator==(const Settings&, const Settings&) = default;
};

// $XDG_CONFIG_HOME/flyover/settings (the variable counts only when it is
// an absolute path), else ~/.config/flyover/settings.
std::filesystem::path settings_file(const std::string& config_home, const std::string& home);

struct SettingsRead {
    Settings settings;
    // One line a problem: "FILE:LINE: what is wrong", or "FILE: cannot read: why".
    std::vector<std::string> problems;
};

// The settings of `text`, named `file` in the problems. A folder given as
// "~/..." is in `home`.
SettingsRead parse_settings(std::string_view text, const std::string& file, const std::filesystem::path& home);
// The file's settings; a missing file gives none, and no problem.
SettingsRead read_settings(const std::filesystem::path& file, const std::filesystem::path& home);

// `text` (a settings file; empty for a new one, which gets the header)
// with every key that `changes` holds set to its value there: the last
// line of the key takes it, or a line at the end. A window size set drops
// the scale lines, which would win over it.
std::string change_settings(std::string_view text, const Settings& changes);

// The file as it is now, with `changes` made, written whole or not at all
// (the folder made when missing). "" or "FILE: cannot save the settings: why".
std::string save_settings(const std::filesystem::path& file, const Settings& changes);

}  // namespace host

#endif
