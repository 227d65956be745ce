// A first drawing of the smooth view: sky above the horizon, the colour of
// the cell under the camera below it. It keeps the contract (size, framing,
// horizon) while the landscape itself is being written.
#include "smooth/smooth.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace smooth {

namespace {

// `to` - `from` the short way round a circle of `period`.
double short_way(double from, double to, double period) {
    double delta = std::fmod(to - from, period);
    if (delta > period / 2) delta -= period;
    if (delta < -period / 2) delta += period;
    return delta;
}

}  // namespace

Camera camera_of(int pos_x, int pos_y, int pos_z, int ang_x, int ang_y) {
    return {double(pos_x), double(pos_y), double(pos_z), double(ang_x), double(ang_y)};
}

Camera interpolate(const Camera& from, const Camera& to, double t) {
    Camera camera;
    camera.x = from.x + t * short_way(from.x, to.x, kMapSide);
    camera.y = from.y + t * short_way(from.y, to.y, kMapSide);
    camera.z = from.z + t * (to.z - from.z);
    camera.pitch = from.pitch + t * (to.pitch - from.pitch);
    camera.heading = from.heading + t * short_way(from.heading, to.heading, kAngleUnits);
    return camera;
}

Framing framing(Size size, Size shape) {
    Framing f;
    if (std::int64_t{size.width} * shape.height >= std::int64_t{size.height} * shape.width) {
        f.height = size.height;
        f.width = double(size.height) * shape.width / shape.height;
    } else {
        f.width = size.width;
        f.height = double(size.width) * shape.height / shape.width;
    }
    f.left = (size.width - f.width) / 2;
    f.top = (size.height - f.height) / 2;
    return f;
}

struct Renderer::State {
    std::vector<std::uint8_t> heights, colours;
    Palette palette{};
    int threads = 1;
};

Renderer::Renderer() : state_(std::make_unique<State>()) {}
Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

void Renderer::set_maps(const Maps& maps, const Palette& palette) {
    state_->heights.assign(maps.heights.begin(), maps.heights.end());
    state_->colours.assign(maps.colours.begin(), maps.colours.end());
    state_->palette = palette;
}

void Renderer::set_threads(int threads) { state_->threads = std::max(1, threads); }

void Renderer::draw(const Camera& camera, Size size, Size shape, std::uint32_t* out, int stride) {
    const Framing f = framing(size, shape);
    const double row_height = f.height / kExactHeight;
    // The horizon's exact row is pitch - 1; its centre in output pixels.
    const double horizon = f.top + (camera.pitch - 1 + 0.5) * row_height;
    std::uint32_t ground = state_->palette[0];
    if (state_->colours.size() == std::size_t{kMapSide} * kMapSide) {
        const auto wrap = [](double v) { return int(std::floor(v)) & (kMapSide - 1); };
        ground = state_->palette[state_->colours[std::size_t(wrap(camera.y)) * kMapSide + wrap(camera.x)]];
    }
    for (int row = 0; row < size.height; ++row) {
        const std::uint32_t colour = row + 0.5 >= horizon ? ground : state_->palette[0];
        std::fill_n(out + std::size_t(row) * stride, size.width, colour);
    }
}

}  // namespace smooth
