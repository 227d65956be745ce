// When the smooth view's pictures are drawn in the clock's wait: one for
// each refresh of the display, begun early enough to be handed over before
// it, and never so late that the wait would end after the tick is due. A
// refresh that falls just after the tick, which the wait could neither
// finish before the tick nor begin after the program's frame, is drawn
// ahead, before the tick. Where presents wait for the refresh (vsync), the
// moment a present returns tells when the refresh was; elsewhere the
// pictures keep their own time.
#ifndef FLYOVER_HOST_WINDOW_REFRESH_PACING_H
#define FLYOVER_HOST_WINDOW_REFRESH_PACING_H

#include <algorithm>
#include <chrono>
#include <cstdint>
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
    // The picture for `refresh` was presented, after `cost` of drawing and
    // handing it over (none: a cost not to go by, the first picture at a
    // new size say); `waited` is when a present that waits for the
    // display's refresh (vsync) returned.
    void presented(Steady::time_point refresh, std::optional<Steady::time_point> waited,
                   std::optional<Steady::duration> cost);
    void not_needed(Steady::time_point refresh) { refreshed_ = refresh; }

    // Drawing and handing over a picture, the most of late; with kMargin,
    // how long before its refresh a picture is begun (half a period at
    // most: a slower picture is shown late rather than drawn a refresh
    // ahead).
    Steady::duration cost() const { return cost_; }
    Steady::duration lead() const { return std::min(cost_, period_ / 2) + kMargin; }
    // Refreshes let go for the tick so far.
    std::uint64_t let_go() const { return let_go_; }

private:
    Steady::duration period_ = std::chrono::microseconds(16667);
    Steady::time_point refreshed_{};  // the refresh the last picture was for
    Steady::duration cost_{};
    std::uint64_t let_go_ = 0;
};

}  // namespace host

#endif
