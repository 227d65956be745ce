/*
 * Draws extra pictures between the program's frames, in time the clock would otherwise spend
 * waiting. on_frame notes the tick each frame falls on; next tells the wait when to wake, and
 * refresh, under the same conditions, has the pacing choose the refresh to draw for. draw turns
 * that refresh into a fraction between the last two ticks, renders, presents and hands the
 * measured times back to the pacing for its next plan. Log records gather in memory until the
 * destructor writes them.
 */
#include "host/window/smooth_refresh.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

using Steady = std::chrono::steady_clock;

// Pictures the pacing log keeps: an hour at 60 Hz, with the frames.
constexpr std::size_t kLogRecords = std::size_t{1} << 18;

// A rate of zero or less counts as 1 Hz, so nothing is divided by zero; 60 gives about 16.67 ms.
Steady::duration period_of(int hz) {
    return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1.0 / std::max(hz, 1)));
}

std::int64_t nanoseconds(Steady::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

}  // namespace

SmoothRefresh::SmoothRefresh(Display& display, Aspect aspect) : display_(display), aspect_(aspect) {
    pacing_.set_period(period_of(display.refresh_hz()));
    if (const char* path = std::getenv("FLYOVER_PACING_LOG"); path && *path) {
        log_path_ = path;
        log_origin_ = Steady::now();
        // The capacity is also the limit: records are added only while they fit, so neither vector
        // is reallocated during a flight.
        presents_.reserve(kLogRecords);
        frames_log_.reserve(kLogRecords / 2);
    }
}

SmoothRefresh::~SmoothRefresh() { write_log(); }

void SmoothRefresh::on_frame(const machine::Pc& pc) {
    view_.on_frame(pc);
    const auto now = Steady::now();
    const auto running = clock_ ? clock_->running_time(now) : now;
    const std::uint64_t tick = clock_ ? clock_->ticks_at(running) : 0;
    // The first frame has none before it, so both ticks are made equal. After that they shift:
    // frames on ticks 10 and 12 leave previous 10 and last 12.
    previous_tick_ = frames_ == 0 ? tick : last_tick_;
    last_tick_ = tick;
    ++frames_;
    if (!log_path_.empty() && frames_log_.size() < frames_log_.capacity()) {
        const auto since_tick = clock_ ? running - clock_->due(tick) : Steady::duration{};
        frames_log_.push_back(
            {nanoseconds(now - log_origin_), std::int64_t(tick), nanoseconds(since_tick), display_.smooth()});
    }
}

bool SmoothRefresh::room_for_costly(Steady::time_point now, Steady::time_point due) {
    const auto half_a_tick =
        std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(0.5 / machine::kTickHz));
    return due == Steady::time_point::max() || due - now >= half_a_tick;
}

Steady::time_point SmoothRefresh::next(Steady::time_point now, Steady::time_point due) const {
    if (!display_.smooth() || !view_.ready() || !clock_) return Steady::time_point::max();
    if (costly() && !room_for_costly(now, due)) return Steady::time_point::max();  // after the tick
    return pacing_.plan(now, due).start;
}

void SmoothRefresh::refresh(Steady::time_point now, Steady::time_point due) {
    if (!display_.smooth() || !view_.ready() || !clock_) return;
    pacing_.set_period(period_of(display_.refresh_hz()));
    if (costly()) {
        if (!room_for_costly(now, due)) return;
        // Preparing may take long, so the plan uses the time read after it; the old `now` could
        // pick a refresh already past. A costly picture skips take and is drawn at once.
        view_.prepare();
        draw(pacing_.plan(Steady::now(), due).refresh, false);
        return;
    }
    if (const auto refresh = pacing_.take(now, due)) draw(*refresh, true);
}

// t is 0 at the last frame's tick and 1 one frame interval later: with ticks due at 100 and 155
// ms, a moment at 182.5 ms gives 27.5 / 55 = 0.5. The clamp holds the picture at 1 when the next
// frame is late. Fewer than two frames, or two on one tick, give 1 without dividing. Needs a
// clock, which refresh has checked.
double SmoothRefresh::t_at(Steady::time_point moment) const {
    if (frames_ < 2 || last_tick_ <= previous_tick_) return 1.0;
    const auto last = clock_->due(last_tick_), previous = clock_->due(previous_tick_);
    const double t = std::chrono::duration<double>(clock_->running_time(moment) - last) /
                     std::chrono::duration<double>(last - previous);
    return std::clamp(t, 0.0, 1.0);
}

void SmoothRefresh::draw(Steady::time_point refresh, bool cost_known) {
    const double t = t_at(refresh);
    const smooth::Camera camera = view_.camera(t);
    const Size size = display_.smooth_size();
    const bool moved = !drawn_ || camera != drawn_camera_;
    if (size.width <= 0 || size.height <= 0 || (!moved && !stale_ && size == drawn_size_)) {
        // Marks the refresh as dealt with; otherwise the plan would offer it again and the wait
        // would wake at once, over and over, until it had passed.
        pacing_.not_needed(refresh);  // nothing to draw, or the same picture again
        return;
    }
    const auto began = Steady::now();
    const auto pixels = view_.draw(size, t, aspect_);
    const auto drawn = Steady::now();
    display_.show_smooth(pixels, size);
    const auto handed_over = Steady::now();
    display_.present_smooth();
    const auto presented = Steady::now();
    // The cost stops at the hand-over, because a present under vsync may block until the refresh
    // and would make a quick picture look slow.
    pacing_.presented(refresh, display_.smooth_vsync() ? std::optional(presented) : std::nullopt,
                      cost_known ? std::optional(handed_over - began) : std::nullopt);
    stale_ = false;
    drawn_ = true;
    drawn_camera_ = camera;
    drawn_size_ = size;
    drawn_t_ = t;
    if (!log_path_.empty() && presents_.size() < presents_.capacity()) {
        // `moved` compares with the last picture drawn; the final field tells whether the last two
        // frames' cameras differ.
        presents_.push_back({nanoseconds(presented - log_origin_), nanoseconds(refresh - log_origin_),
                             nanoseconds(drawn - began), nanoseconds(handed_over - drawn),
                             nanoseconds(presented - handed_over), size.width, size.height, t, moved,
                             view_.camera(0) != view_.camera(1)});
    }
}

// "refresh_period NS", "let_go N" (refreshes let go for the tick), a line for each program frame, "frame AT TICK
// SINCE_TICK SMOOTH" (how long after its tick it was presented, whether
// the smooth view was on), and one for each smooth picture, "present AT
// REFRESH DRAWING HANDING_OVER PRESENTING WIDTH HEIGHT T MOVED FLYING".
void SmoothRefresh::write_log() const {
    if (log_path_.empty()) return;
    // Appending keeps the records of earlier runs; each run's part begins with its refresh_period
    // line.
    std::FILE* file = std::fopen(log_path_.c_str(), "a");
    if (!file) {
        std::fprintf(stderr, "flyover: FLYOVER_PACING_LOG %s: cannot write it\n", log_path_.c_str());
        return;
    }
    std::fprintf(file, "refresh_period %lld\nlet_go %llu\n", static_cast<long long>(nanoseconds(pacing_.period())),
                 static_cast<unsigned long long>(pacing_.let_go()));
    for (const Frame& f : frames_log_)
        std::fprintf(file, "frame %lld %lld %lld %d\n", static_cast<long long>(f.at), static_cast<long long>(f.tick),
                     static_cast<long long>(f.since_tick), f.smooth ? 1 : 0);
    for (const Present& r : presents_)
        std::fprintf(file, "present %lld %lld %lld %lld %lld %d %d %.4f %d %d\n", static_cast<long long>(r.at),
                     static_cast<long long>(r.refresh), static_cast<long long>(r.drawing),
                     static_cast<long long>(r.handing_over), static_cast<long long>(r.presenting), r.width, r.height,
                     r.t, r.moved ? 1 : 0, r.flying ? 1 : 0);
    std::fclose(file);
}

}  // namespace host
