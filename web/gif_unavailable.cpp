// The page records no GIF (giflib is not built for it): an animation that
// cannot be created, so that a recording asked for says so in one line.
#include "media/gif.h"

namespace media {

struct GifAnimation::Impl {};

std::optional<GifAnimation> GifAnimation::create(const std::string&, const GifSettings&, std::string& error) {
    error = "GIF recording is not part of the page";
    return std::nullopt;
}

GifAnimation::GifAnimation(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GifAnimation::GifAnimation(GifAnimation&&) noexcept = default;
GifAnimation& GifAnimation::operator=(GifAnimation&&) noexcept = default;
GifAnimation::~GifAnimation() = default;
void GifAnimation::close_unfinished() noexcept {}
void GifAnimation::add_frame(std::span<const std::uint8_t>, const Palette&, std::uint64_t) {}
bool GifAnimation::finish(std::uint64_t, std::string&) { return true; }
void GifAnimation::abandon() {}
const std::string& GifAnimation::error() const {
    static const std::string kNone;
    return kNone;
}
const std::string& GifAnimation::path() const { return error(); }

}  // namespace media
