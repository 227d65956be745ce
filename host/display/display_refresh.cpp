/*
 * Asks the VGA mirror at each refresh what changed and draws for a change or a stale window,
 * keeping the refresh times on a fixed grid from the origin.
 */
#include "host/display/display_refresh.h"

namespace host {

namespace {

const std::chrono::steady_clock::duration kRefreshPeriod =
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / kRefreshHz));

}  // namespace

void DisplayRefresh::refresh(const machine::Pc& pc, Steady::time_point now) {
    const auto change = mirror_.look(pc, lost_);
    if (change == VgaMirror::Change::picture) display_.show(mirror_.picture(), mirror_.palette());
    else if (change == VgaMirror::Change::blank) display_.show_blank();
    else if (stale_) display_.redraw();
    stale_ = lost_ = false;
    // Counted from the origin, so lateness doesn't add up: 2.5 periods in gives 3.
    const auto periods = (now - origin_) / kRefreshPeriod + 1;
    next_ = origin_ + periods * kRefreshPeriod;
}

void DisplayRefresh::textures_reset() {
    display_.reset_textures();
    lost_ = true;
}

}  // namespace host
