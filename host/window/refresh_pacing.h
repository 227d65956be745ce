// When the smooth view's pictures are drawn in the clock's wait: one for
// each refresh of the display, begun early enough to be handed over before
// it, and never so late that the wait would end after the tick is due. A
// refresh that falls just after the tick, which the wait could neither
// finish before the tick nor begin after the program's frame, is drawn
// ahead, before the tick. Where presents wait for the refresh (vsync), the
// moment a present returns tells when the refresh was.
#ifndef FLYOVER_HOST_WINDOW_REFRESH_PACING_H
#define FLYOVER_HOST_WINDOW_REFRESH_PACING_H

#include <chrono>
#include <optional>

namespace host {

class RefreshPacing {
public:
    using Steady = std::chrono::steady_clock;

    // What a wait needs beyond drawing and handing over a picture: waking
    // on time, and the present itself (kPresent of it).
    static constexpr Steady::duration kMargin = std::chrono::microseconds(1500);
    static constexpr Steady::duration kPresent = std::chrono::microseconds(500);
    // How long after its tick the wait is back at most, the program's frame
    // done: a refresh before then is drawn ahead of the tick.
    static constexpr Steady::duration kFrameAllowance = std::chrono::milliseconds(2);

    void set_period(Steady::duration period) { period_ = period; }
    Steady::duration period() const { return period_; }

    struct Plan {
        Steady::time_point refresh;  // the display's refresh the picture is for
        Steady::time_point start;    // when to begin drawing it
    };
    // The next picture, with the tick due at `due` (time_point::max()
    // while paused).
    Plan plan(Steady::time_point now, Steady::time_point due) const;

    // The refresh to draw for now, if any. One whose picture could not be
    // done before `due` any more is let go (the next plan is for the one after).
    std::optional<Steady::time_point> take(Steady::time_point now, Steady::time_point due);
    // The picture for `refresh` (the same picture again: none) was presented
    // at `presented`, after `cost` of drawing and handing it over.
    void presented(Steady::time_point refresh, Steady::time_point presented, Steady::duration cost);
    void not_needed(Steady::time_point refresh) { refreshed_ = refresh; }

    // Drawing and handing over a picture, the most of late; with kMargin,
    // how long before its refresh a picture is begun.
    Steady::duration cost() const { return cost_; }
    Steady::duration lead() const { return cost_ + kMargin; }

private:
    Steady::duration period_ = std::chrono::microseconds(16667);
    Steady::time_point refreshed_{};  // the refresh the last picture was for
    Steady::duration cost_{};
};

}  // namespace host

#endif
