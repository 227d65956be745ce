// What the window tells its user beside the picture: a line on standard
// error that shows over the picture long enough to read it (a failure until
// the next key), the first start's hint, F1's panel of keys, the pause's
// panel, the running time of F10's recording, and the window's title
// saying the same. The overlay and the title are set on the display only
// when they change.
#ifndef FLYOVER_HOST_DISPLAY_NOTICES_H
#define FLYOVER_HOST_DISPLAY_NOTICES_H

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "host/display/display.h"
#include "host/display/overlay.h"

namespace host {

// How long a notice of `text` stays: 2 s and 60 ms a character, at most 12 s.
std::chrono::steady_clock::duration notice_duration(std::string_view text);

// The labels the keyboard in use has at the positions of the program's
// letter keys (host/keys/key_names.h): on AZERTY, Q and W climb and descend.
struct KeyLabels {
    std::string climb = "A";
    std::string descend = "Z";
    std::string pause = "P";
};

// F1's panel, naming the letter keys by `labels`.
std::vector<std::string> help_lines(const KeyLabels& labels);

class Notices {
public:
    using Steady = std::chrono::steady_clock;

    // What the window is doing, as the overlay and the title show it.
    struct Activity {
        const std::string* recording = nullptr;  // F10's clip under way, when one is
        Steady::time_point recording_since{};
        bool paused = false;
        bool flying = false;  // a frame has been shown
    };

    explicit Notices(Display& display) : display_(display) {}

    // A line on standard error and, for as long as it takes to read
    // (notice_duration), over the picture.
    void say(const std::string& line);
    // As say(), the line staying over the picture until the next one.
    void say_until_next(const std::string& line);
    // What failed: as say(), staying until the next key.
    void fail(const std::string& line);
    // Over the picture only (standard error has it already) until the next
    // key: lines a failure, one a line.
    void show_failure(const std::string& lines);
    // A key was pressed: a failure shown has been seen.
    void key_pressed();
    // The first start's hint, for a few seconds of flight (from the first
    // frame, the pause not counted) or until F1.
    void show_hint();
    // F1: the panel of keys, shown or hidden.
    void toggle_help() {
        help_ = !help_;
        hint_left_ = {};
    }
    void set_key_labels(const KeyLabels& labels) { help_lines_ = help_lines(labels); }
    // Sets the title and the overlay for `now`; true when the overlay
    // changed, and the window needs drawing again.
    bool update(Steady::time_point now, const Activity& activity);

private:
    void update_title(Steady::time_point now, const Activity& activity);

    Display& display_;
    bool help_ = false;
    std::vector<std::string> help_lines_ = help_lines({});
    std::string notice_;
    Steady::time_point notice_until_{};
    bool failure_ = false;  // the notice stays until a key
    Steady::duration hint_left_{};
    Steady::time_point last_update_{};
    OverlayText overlay_;
    std::string title_;  // set at the first update
};

}  // namespace host

#endif
