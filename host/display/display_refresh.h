// The display refreshed at the VGA's rate: at each refresh what the VGA
// shows now, drawn only when it differs from what the window shows, or
// when the window needs drawing again (exposed, resized, a new overlay)
// or the display lost its textures.
#ifndef FLYOVER_HOST_DISPLAY_DISPLAY_REFRESH_H
#define FLYOVER_HOST_DISPLAY_DISPLAY_REFRESH_H

#include <chrono>

#include "host/screen/vga_mirror.h"
#include "host/display/display.h"
#include "machine/machine.h"

namespace host {

class DisplayRefresh {
public:
    using Steady = std::chrono::steady_clock;

    // Refreshes fall due from `origin` on, one each period.
    DisplayRefresh(Display& display, Steady::time_point origin) : display_(display), origin_(origin), next_(origin) {}

    bool due(Steady::time_point now) const { return now >= next_; }
    Steady::time_point next() const { return next_; }
    // One refresh, and the next one due after `now`.
    void refresh(const machine::Pc& pc, Steady::time_point now);

    // The window needs drawing again.
    void stale() { stale_ = true; }
    // The renderer lost its textures: they are made again and filled.
    void textures_reset();

    // The picture on the screen.
    const VgaMirror& mirror() const { return mirror_; }

private:
    Display& display_;
    Steady::time_point origin_;
    Steady::time_point next_;
    VgaMirror mirror_;
    bool stale_ = false;
    bool lost_ = false;
};

}  // namespace host

#endif
