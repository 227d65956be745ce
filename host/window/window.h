// The window front-end: the emulated VGA in a desktop window, the host
// keyboard as PC scan codes, the tick clock on wall time.
#ifndef FLYOVER_HOST_WINDOW_WINDOW_H
#define FLYOVER_HOST_WINDOW_WINDOW_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/screen/scanout.h"
#include "host/run/run.h"
#include "host/smooth/smooth_view.h"

namespace host {

// The settings that the command line gave: those the settings file leaves
// as they are.
struct GivenOptions {
    bool scale = false, aspect = false, fullscreen = false, view = false, save_dir = false;
    bool record_format = false, record_scale = false, picture_scale = false;
};

struct WindowOptions {
    SessionOptions session;
    RecordingOptions recording;  // --record's
    // The machine's tick count at power-on; by default the local time of day.
    std::optional<std::uint32_t> start_tick;
    std::optional<int> scale;  // the window is scale x the picture's shape
    Aspect aspect = Aspect::crt;
    View view = View::exact;  // the view the window starts in (--view)
    bool fullscreen = false;
    std::string record_keys_path;  // write the key bytes of the run as a key script
    // Where F12's pictures and F10's clips go (made when missing); the
    // current folder when empty.
    std::filesystem::path pictures_dir;
    std::filesystem::path clips_dir;
    // Files taken as if dropped on the window once it is open: two maps,
    // or one file to convert (what the desktop opens the program with).
    std::vector<std::string> open_files;
    // F10's recordings.
    RecordFormat hotkey_record_format = RecordFormat::gif;
    int hotkey_record_scale = 1;
    int hotkey_picture_scale = 1;  // F12's
    // Without a scale, the window's size (kept from the last run).
    std::optional<Size> window_size;
    // The settings file the window reads when it opens and writes what its
    // user changes in (host/settings); none when empty. Each setting that
    // `given` says the command line gave stays as the options have it.
    std::filesystem::path settings_path;
    GivenOptions given;
    // The first start's hint, "F1: keys" (the settings file has none yet).
    bool show_hint = false;
};

// The host's own keys; every other key goes to the machine.
//   F1              show the keys over the picture, and hide them
//   F2              the smooth view (the screen's own pixels, at its refresh
//                   rate; host/window/smooth_refresh.h) and the exact view
//   Pause, P        hold the flight (the machine's clock stops), and go on
//   Alt+Enter, F11  fullscreen on and off
//   F10             start and stop recording clips_dir/flyover-NNNN.gif (or .mp4, ...)
//   F12             save the picture shown as pictures_dir/flyover-NNNN.png
// What F10 and F12 did shows over the picture for a moment (host/window/
// overlay.h), never in what they save. Two maps dropped on the window fly
// in it after the loader's checks; one image is converted into a pair
// first (host/drops/drop_conversion.h).
// Closing the window, SIGINT and SIGTERM press Escape for the program.
// Game controllers press the program's keys (host/keys/gamepad.h); the pointer
// hides over the picture while it rests (host/display/pointer.h).

// Runs the program in a window; the process's exit status.
int run_window(const WindowOptions& options, const std::vector<std::string>& map_names);

}  // namespace host

#endif
