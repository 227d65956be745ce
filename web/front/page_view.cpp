#include "web/front/page_view.h"

#include <algorithm>
#include <cmath>

#include "machine/clock.h"
#include "web/front/page.h"

namespace web {

namespace {

constexpr double kFrameMs = 1000.0 / machine::kTickHz;
// The page shows the picture at 4:3, as a CRT did.
constexpr host::Aspect kShownAspect = host::Aspect::crt;

}  // namespace

host::Size view_size(double css_width, double css_height, double ratio) {
    if (!(css_width > 0 && css_height > 0 && ratio > 0)) return {};
    double width = css_width * ratio, height = css_height * ratio;
    if (width * height > double(kMostViewPixels)) {
        const double down = std::sqrt(double(kMostViewPixels) / (width * height));
        width *= down;
        height *= down;
    }
    // Rounded down only where rounding would pass the bound.
    int w = std::max(1, int(std::lround(width))), h = std::max(1, int(std::lround(height)));
    if (std::int64_t{w} * h > kMostViewPixels) {
        w = std::max(1, int(width));
        h = std::max(1, int(height));
    }
    return {w, h};
}

double between_frames(double since_ms) { return std::clamp(since_ms / kFrameMs, 0.0, 1.0); }

void PageView::set_view(host::View view, bool chosen) {
    view_ = view;
    page::view_shown(host::view_name(view), chosen);
    show_again();
}

void PageView::show_again() {
    shown_ = {};
    if (view_ == host::View::smooth) return;  // drawn at the next animation frame
    if (picture_.empty()) page::show_blank();
    else page::show(picture_.data());
}

void PageView::start_run() {
    smooth_.reset();
    frames_ = 0;
    shown_ = {};
}

void PageView::picture(const std::uint8_t* rgba) {
    picture_.assign(rgba, rgba + std::size_t{machine::kFrameBufferSize} * 4);
    if (view_ == host::View::exact) page::show(rgba);
}

void PageView::blank() {
    picture_.clear();
    if (view_ == host::View::exact) page::show_blank();
}

void PageView::on_frame(const machine::Pc& pc, double now_ms) {
    smooth_.on_frame(pc);
    last_frame_ms_ = now_ms;
    ++frames_;
}

void PageView::animation_frame(double css_width, double css_height, double ratio, double now_ms) {
    if (view_ != host::View::smooth) return;
    const host::Size size = view_size(css_width, css_height, ratio);
    if (size.width == 0) return;
    // Blank until the flight's first frame, and after it.
    if (picture_.empty() || !smooth_.ready()) {
        if (!(shown_.valid && shown_.blank)) page::show_blank();
        shown_ = {.valid = true, .blank = true};
        return;
    }
    const double t = between_frames(now_ms - last_frame_ms_);
    const smooth::Camera camera = smooth_.camera(t);
    if (shown_.valid && !shown_.blank && shown_.size == size && shown_.camera == camera && shown_.frame == frames_)
        return;  // held, paused or ended: the same picture
    const std::span<const std::uint32_t> pixels = smooth_.draw(size, t, kShownAspect);
    page::show_view(reinterpret_cast<const std::uint8_t*>(pixels.data()), size.width, size.height);
    shown_ = {.valid = true, .blank = false, .size = size, .camera = camera, .frame = frames_};
}

PageView& page_view() {
    static PageView view;
    return view;
}

}  // namespace web
