/*
 * Wraps a SmoothView with a fixed size and aspect, either as a recording's picture source, fed
 * frames and drawn at chosen times, or as a function that turns one frame into a screenshot.
 */
#include "host/smooth/smooth_pictures.h"

#include "host/smooth/smooth_view.h"

namespace host {

namespace {

class SmoothPictureSource final : public PictureSource {
public:
    SmoothPictureSource(Size size, Aspect aspect, int threads) : size_(size), aspect_(aspect) {
        view_.set_threads(threads);
    }
    void on_frame(const machine::Pc& pc) override { view_.on_frame(pc); }
    std::span<const std::uint32_t> draw(double t) override { return view_.draw(size_, t, aspect_); }

private:
    SmoothView view_;
    Size size_;
    Aspect aspect_;
};

}  // namespace

std::unique_ptr<PictureSource> smooth_pictures(Size size, Aspect aspect, int threads) {
    return std::make_unique<SmoothPictureSource>(size, aspect, threads);
}

Session::PictureOfFrame smooth_screenshots(Size size, Aspect aspect, int threads) {
    // Shared, so that copies of the returned function keep using one view and its prepared maps.
    auto source = std::make_shared<SmoothPictureSource>(size, aspect, threads);
    return [source, size](const machine::Pc& pc) {
        source->on_frame(pc);
        // At 1.0 the camera is wholly that of the frame just fed in, with nothing of the one
        // before.
        return media::ArgbImage{size.width, size.height, source->draw(1.0)};
    };
}

}  // namespace host
