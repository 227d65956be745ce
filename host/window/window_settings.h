// The settings file as the window uses it: read before the window opens,
// each setting the command line did not give taken from it; what its user
// then changes in the window (its size, fullscreen, the view, the first
// start's hint shown) noted, and written when the window closes. Runs
// without a window never read or write it.
#ifndef FLYOVER_HOST_WINDOW_WINDOW_SETTINGS_H
#define FLYOVER_HOST_WINDOW_WINDOW_SETTINGS_H

#include <filesystem>
#include <string>

#include "host/settings/settings.h"
#include "host/window/window.h"

namespace host {

// `options` with the file's settings where the command line (options.given)
// gave none. F10's scale follows the format the file chose unless a scale
// is given.
void apply_settings(WindowOptions& options, const Settings& file);

// What the user changes in the window, against the window as it opened.
class SettingsKeeper {
public:
    SettingsKeeper(std::filesystem::path file, const WindowOptions& opened);

    // The window as it opened (the size it was made at, out of fullscreen).
    void opened(Size window_size) { opened_.window_size = now_.window_size = window_size; }
    void window_size(Size size) { now_.window_size = size; }
    void fullscreen(bool on) { now_.fullscreen = on; }
    void view(View view) { now_.view = view; }
    void hint_shown() { now_.hint_shown = true; }

    // The settings that differ from the window's as it opened.
    Settings changes() const;
    // Writes those into the file (nothing when there are none): "" or one
    // line saying why it could not.
    std::string save() const;

private:
    std::filesystem::path file_;
    Settings opened_;
    Settings now_;
};

}  // namespace host

#endif
