// The page's two views of the flight: the exact picture (320 x 200, which
// the page scales as it is) and the smooth view, drawn here at the canvas's
// device pixels for each of the page's animation frames, the camera between
// the last two frames by the page's clock. The page has one: each run's
// front-end hands it the pictures and frames, the page's own calls (the
// button, F2 through the front-end, its animation frames) switch it and ask
// for pictures. It decides what the page shows; the page shows it.
#ifndef FLYOVER_WEB_FRONT_PAGE_VIEW_H
#define FLYOVER_WEB_FRONT_PAGE_VIEW_H

#include <cstdint>
#include <vector>

#include "host/screen/scanout.h"
#include "host/smooth/smooth_view.h"
#include "machine/machine.h"

namespace web {

// The smooth view is drawn at most at this many pixels (3840 x 2160): a
// larger canvas gets a picture of its shape at this size, which the page
// scales up.
inline constexpr std::int64_t kMostViewPixels = std::int64_t{3840} * 2160;

// The smooth view's size for a canvas of `css_width` x `css_height` CSS
// pixels, `ratio` device pixels to each: its device pixels, scaled down
// keeping the shape to `most` pixels; 0 x 0 for a canvas of no size.
host::Size view_size(double css_width, double css_height, double ratio, std::int64_t most = kMostViewPixels);

// The page has one thread: a smooth picture that takes longer than a part
// of the display's frame would take the time the program's own frames
// need, and they would fall behind. So the view draws as many pixels as it
// draws in kViewBudgetMs (the page scales them up), from what its
// pictures took (drawn and put on the canvas), in steps of a fifth, up to
// kMostViewPixels, each judged after some pictures at it.
inline constexpr double kViewBudgetMs = 10;
class ViewBudget {
public:
    // A picture of `pixels` took `ms`.
    void took(std::int64_t pixels, double ms);
    std::int64_t most_pixels() const;

private:
    double ms_per_pixel_ = 0;  // smoothed over the last pictures
    int step_ = 0;             // most_pixels is kMostViewPixels x 0.8^step
    int pictures_at_step_ = 0;
};

// How far the view is from the frame before the last to the last (0 to 1),
// `since_ms` after the last was presented: a frame period's way, as the
// program flies a frame a tick.
double between_frames(double since_ms);

class PageView {
public:
    PageView() = default;
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    host::View view() const { return view_; }
    // Shows `view` from now on, and tells the page (`chosen`: the user's choice).
    void set_view(host::View view, bool chosen = false);
    // The user's switch to the other view.
    void toggle() { set_view(view_ == host::View::exact ? host::View::smooth : host::View::exact, true); }

    // A run starts: the last one's frames are forgotten.
    void start_run();
    // The exact picture changed: 320 x 200 pixels, R G B A in memory.
    void picture(const std::uint8_t* rgba);
    // The screen went blank (text mode: before and after a flight).
    void blank();
    // After each presented frame, at the page's `now_ms`.
    void on_frame(const machine::Pc& pc, double now_ms);

    // The page's animation frame, for a canvas of `css_width` x `css_height`
    // CSS pixels at `ratio` device pixels each, at the page's `now_ms`: in
    // the smooth view, its picture when it differs from the last shown.
    void animation_frame(double css_width, double css_height, double ratio, double now_ms);

private:
    // What the view shows now, whatever was shown before.
    void show_again();

    host::View view_ = host::View::exact;
    host::SmoothView smooth_{host::PixelOrder::rgba_bytes};
    std::vector<std::uint8_t> picture_;  // the exact picture; empty while blank
    double last_frame_ms_ = 0;
    // What the smooth view showed last, so an unchanged picture is not drawn again.
    struct Shown {
        bool valid = false;
        bool blank = false;
        host::Size size{};
        smooth::Camera camera{};
        std::uint64_t frame = 0;
    } shown_;
    std::uint64_t frames_ = 0;  // frames seen in this run
    ViewBudget budget_;
};

// The page's one.
PageView& page_view();

}  // namespace web

#endif
