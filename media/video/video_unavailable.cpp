// A build without FFmpeg's libraries: no clip can be made, and create() says why.
#include "media/video/video.h"

namespace media {

// Satisfies the linker for callers of the clip interface: create() always fails and the
// constructor is private, so no caller obtains a clip to use the other members on.
struct VideoClip::Impl {};

bool video_built_in() { return false; }
void finish_clips_at_once() noexcept {}

std::optional<VideoClip> VideoClip::create(const std::string&, const VideoSettings&, std::string& error) {
    error = "video clips are not built in (this flyover was built without FFmpeg's libraries)";
    return std::nullopt;
}

VideoClip::VideoClip(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and destructor are defaulted here, not in the header, because unique_ptr needs the
// complete Impl to delete it.
VideoClip::VideoClip(VideoClip&&) noexcept = default;
VideoClip& VideoClip::operator=(VideoClip&&) noexcept = default;
VideoClip::~VideoClip() = default;
void VideoClip::add_frame(std::span<const std::uint8_t>, const Palette&, std::uint64_t) {}
void VideoClip::add_frame(std::span<const std::uint32_t>, std::uint64_t) {}
std::string VideoClip::failure() const { return {}; }
const std::string& VideoClip::path() const {
    // Static, since the returned reference must outlive the call.
    static const std::string none;
    return none;
}
bool VideoClip::finish(std::uint64_t, std::string&) { return true; }
void VideoClip::abandon() {}
std::uint64_t VideoClip::frames_written() const { return 0; }

}  // namespace media
