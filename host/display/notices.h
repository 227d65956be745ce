// What the window tells its user beside the picture: a line on standard
// error that shows over the picture for a moment, F1's panel of keys, the
// pause's panel, the running time of F10's recording, and the window's
// title saying the same. The overlay and the title are set on the display
// only when they change.
#ifndef FLYOVER_HOST_DISPLAY_NOTICES_H
#define FLYOVER_HOST_DISPLAY_NOTICES_H

#include <chrono>
#include <string>

#include "host/display/display.h"
#include "host/display/overlay.h"

namespace host {

class Notices {
public:
    using Steady = std::chrono::steady_clock;

    // What the window is doing, as the overlay and the title show it.
    struct Activity {
        const std::string* recording = nullptr;  // F10's clip under way, when one is
        Steady::time_point recording_since{};
        bool paused = false;
    };

    explicit Notices(Display& display) : display_(display) {}

    // A line on standard error and, for a moment, over the picture.
    void say(const std::string& line);
    // As say(), the line staying over the picture until the next one.
    void say_until_next(const std::string& line);
    // F1: the panel of keys, shown or hidden.
    void toggle_help() { help_ = !help_; }
    // Sets the title and the overlay for `now`; true when the overlay
    // changed, and the window needs drawing again.
    bool update(Steady::time_point now, const Activity& activity);

private:
    void update_title(Steady::time_point now, const Activity& activity);

    Display& display_;
    bool help_ = false;
    std::string notice_;
    Steady::time_point notice_until_{};
    OverlayText overlay_;
    std::string title_;  // set at the first update
};

}  // namespace host

#endif
