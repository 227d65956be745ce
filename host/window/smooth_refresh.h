// The smooth view in the window. After each presented frame the view takes
// the frame's camera; in the clock's wait for the next tick it draws a
// picture for each refresh of the display, at the drawable's size, the
// camera between the last two frames by the real clock: t = (the refresh's
// moment - the last frame's tick) / (that tick - the frame before's), on
// the clock's own time line, so that a pause holds the picture.
//
// The program's waits end when they did: a picture is begun only when it
// can be drawn and handed over before the tick falls due (refresh_pacing.h).
// A picture of unknown cost (the first at a size, the first over new maps,
// which the renderer prepares then) waits for a wait with half a tick or
// more ahead: right after a frame. Nothing is drawn when nothing moved.
//
// FLYOVER_PACING_LOG=FILE writes a line for each smooth present and each
// program frame when the window's run ends (kept in memory until then), to
// measure the pacing with (bench/window_pacing).
#ifndef FLYOVER_HOST_WINDOW_SMOOTH_REFRESH_H
#define FLYOVER_HOST_WINDOW_SMOOTH_REFRESH_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/display/display.h"
#include "host/window/refresh_pacing.h"
#include "host/screen/scanout.h"
#include "host/session/real_time_tick_clock.h"
#include "host/smooth/smooth_view.h"
#include "machine/machine.h"

namespace host {

class SmoothRefresh {
public:
    using Steady = std::chrono::steady_clock;

    SmoothRefresh(Display& display, Aspect aspect);
    ~SmoothRefresh();
    SmoothRefresh(const SmoothRefresh&) = delete;
    SmoothRefresh& operator=(const SmoothRefresh&) = delete;

    // The clock whose ticks the frames fall on.
    void attach(const RealTimeTickClock& clock) { clock_ = &clock; }
    // After each presented frame (in either view, so that a switch has the
    // last two frames at once).
    void on_frame(const machine::Pc& pc);

    // When the wait should next wake for a picture, with the tick due at
    // `due`: time_point::max() when the smooth view is off.
    Steady::time_point next(Steady::time_point now, Steady::time_point due) const;
    // Draws and presents the picture for the next refresh once its moment
    // has come, when it fits before `due`.
    void refresh(Steady::time_point now, Steady::time_point due);
    // The window needs drawing again (exposed, resized, a new overlay, the
    // view switched on).
    void stale() { stale_ = true; }

    SmoothView& view() { return view_; }
    // The last picture presented: its size, its t and the exact picture's
    // shape it was framed for (for F12's picture and F10's clip of what is
    // shown).
    Size shown_size() const { return drawn_size_; }
    double shown_t() const { return drawn_t_; }
    Aspect aspect() const { return aspect_; }

private:
    // The next picture's cost is not known, and it may be large.
    bool costly() const { return !view_.prepared() || display_.smooth_size() != drawn_size_; }
    // Whether a costly picture may be begun at `now`.
    static bool room_for_costly(Steady::time_point now, Steady::time_point due);
    double t_at(Steady::time_point moment) const;
    // `cost_known`: false for a costly picture, whose cost is not to go by.
    void draw(Steady::time_point refresh, bool cost_known);
    void write_log() const;

    Display& display_;
    Aspect aspect_;
    SmoothView view_;
    const RealTimeTickClock* clock_ = nullptr;
    std::uint64_t last_tick_ = 0, previous_tick_ = 0;
    std::uint64_t frames_ = 0;

    RefreshPacing pacing_;
    bool stale_ = true;
    bool drawn_ = false;
    smooth::Camera drawn_camera_{};
    Size drawn_size_{};
    double drawn_t_ = 1;

    // FLYOVER_PACING_LOG: nanoseconds from the run's start.
    struct Present {
        std::int64_t at, refresh, drawing, handing_over, presenting;
        int width, height;
        double t;
        bool moved, flying;
    };
    struct Frame {
        std::int64_t at, tick, since_tick;
        bool smooth;
    };
    std::string log_path_;
    Steady::time_point log_origin_;
    std::vector<Present> presents_;
    std::vector<Frame> frames_log_;
};

}  // namespace host

#endif
