/*
 * Merges the settings file into the window's options, the command line coming first, and later
 * works out which settings to write back by comparing two snapshots, the window as opened and as
 * it is now.
 */
#include "host/window/window_settings.h"

#include "host/record/recording.h"

namespace host {

void apply_settings(WindowOptions& options, const Settings& file) {
    const GivenOptions& given = options.given;
    // A scale in the file wins over its window size, and one on the command line shuts out both.
    if (!given.scale) {
        if (file.scale) options.scale = file.scale;
        else if (file.window_size) options.window_size = file.window_size;
    }
    if (!given.fullscreen && file.fullscreen) options.fullscreen = *file.fullscreen;
    if (!given.aspect && file.aspect) options.aspect = *file.aspect;
    if (!given.view && file.view) options.view = *file.view;
    if (!given.record_format && file.record_format) options.hotkey_record_format = *file.record_format;
    // Must follow the format's line, since the default scale is that of the format just settled.
    if (!given.record_scale)
        options.hotkey_record_scale = file.record_scale.value_or(default_record_scale(options.hotkey_record_format));
    if (!given.picture_scale && file.picture_scale) options.hotkey_picture_scale = *file.picture_scale;
    if (!given.save_dir && file.save_folder) options.pictures_dir = options.clips_dir = *file.save_folder;
}

SettingsKeeper::SettingsKeeper(std::filesystem::path file, const WindowOptions& opened) : file_(std::move(file)) {
    opened_.fullscreen = opened.fullscreen;
    opened_.view = opened.view;
    // Starts false, so showing the hint counts as a change.
    opened_.hint_shown = false;
    now_ = opened_;
}

Settings SettingsKeeper::changes() const {
    Settings changed;
    // Only the end state counts: a window resized and then put back to its opening size gives no
    // change.
    if (now_.window_size != opened_.window_size) changed.window_size = now_.window_size;
    if (now_.fullscreen != opened_.fullscreen) changed.fullscreen = now_.fullscreen;
    if (now_.view != opened_.view) changed.view = now_.view;
    if (now_.hint_shown != opened_.hint_shown) changed.hint_shown = now_.hint_shown;
    return changed;
}

std::string SettingsKeeper::save() const {
    const Settings changed = changes();
    if (changed == Settings{}) return {};
    return save_settings(file_, changed);
}

}  // namespace host
