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

host::Size view_size(double css_width, double css_height, double ratio, std::int64_t most) {
    if (!(css_width > 0 && css_height > 0 && ratio > 0)) return {};
    double width = css_width * ratio, height = css_height * ratio;
    if (width * height > double(most)) {
        const double down = std::sqrt(double(most) / (width * height));
        width *= down;
        height *= down;
    }
    // Rounded down only where rounding would pass the bound.
    int w = std::max(1, int(std::lround(width))), h = std::max(1, int(std::lround(height)));
    if (std::int64_t{w} * h > most) {
        w = std::max(1, int(width));
        h = std::max(1, int(height));
    }
    return {w, h};
}

double between_frames(double since_ms) { return std::clamp(since_ms / kFrameMs, 0.0, 1.0); }

namespace {

constexpr int kSteps = 20;  // down to 1% of kMostViewPixels
constexpr double kStep = 0.8;
// Pictures at a size before it is judged: the first ones take longer (the
// browser's compiler has not finished with the module yet).
constexpr int kSettlePictures = 30;

std::int64_t pixels_at(int step) { return std::int64_t(double(kMostViewPixels) * std::pow(kStep, step)); }

}  // namespace

void ViewBudget::took(std::int64_t pixels, double ms) {
    if (pixels <= 0 || !(ms >= 0)) return;
    const double per_pixel = ms / double(pixels);
    ms_per_pixel_ = ms_per_pixel_ == 0 ? per_pixel : 0.95 * ms_per_pixel_ + 0.05 * per_pixel;
    if (++pictures_at_step_ < kSettlePictures) return;
    // Fewer pixels while a picture takes longer than the budget; more once
    // the next step up would take well under it (a margin, so the size does
    // not go back and forth).
    if (ms_per_pixel_ * double(pixels) > kViewBudgetMs) {
        // A step below the size just drawn.
        const double below = double(pixels) * kStep;
        while (step_<kSteps&& double(pixels_at(step_))> below) ++step_;
        pictures_at_step_ = 0;
    } else if (step_ > 0 && ms_per_pixel_ * double(pixels_at(step_ - 1)) < 0.75 * kViewBudgetMs) {
        --step_;
        pictures_at_step_ = 0;
    }
}

std::int64_t ViewBudget::most_pixels() const { return pixels_at(step_); }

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
    const host::Size size = view_size(css_width, css_height, ratio, budget_.most_pixels());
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
    const double started = page::now_ms();
    const std::span<const std::uint32_t> pixels = smooth_.draw(size, t, kShownAspect);
    page::show_view(reinterpret_cast<const std::uint8_t*>(pixels.data()), size.width, size.height);
    // A new size takes longer once (the canvas and the buffer are made anew).
    if (shown_.valid && shown_.size == size)
        budget_.took(std::int64_t{size.width} * size.height, page::now_ms() - started);
    shown_ = {.valid = true, .blank = false, .size = size, .camera = camera, .frame = frames_};
}

PageView& page_view() {
    static PageView view;
    return view;
}

}  // namespace web
