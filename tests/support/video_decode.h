// Test helpers: video clips read back through libavformat and libavcodec,
// each frame with its time and its pixels in RGB (converted by libswscale,
// as a player would, from the colour range and matrix the clip is tagged
// with); what a player finds before it plays (the duration, the order of
// an MP4's boxes and of a Matroska file's elements); and the PSNR of a picture against the
// one expected.
#ifndef FLYOVER_TESTS_SUPPORT_VIDEO_DECODE_H
#define FLYOVER_TESTS_SUPPORT_VIDEO_DECODE_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

struct VideoFrame {
    std::size_t index = 0;          // 0 for the first frame
    double time = 0;                // seconds from the clip's start
    double duration = 0;            // seconds, as the container says (0 when it does not)
    std::vector<std::uint8_t> rgb;  // width * height * 3, row 0 first
};

struct DecodedVideo {
    std::string error;  // "" when the clip played to its end
    std::string container, codec;
    int width = 0, height = 0;
    int sar_num = 0, sar_den = 0;  // 0/1 or 1/1: square pixels
    bool full_range = false;
    bool bt709 = false;
    double duration = -1;  // the container's, in seconds; -1 when it says none
    double start = 0;      // the first frame's time as the container gives it, in seconds
    std::size_t frames = 0;
    std::vector<double> times;  // each frame's, in seconds from the first
    double end = 0;             // the last frame's time plus its duration
};

// A clip read one frame at a time (so that two can be compared frame by
// frame without holding either).
class VideoReader {
public:
    explicit VideoReader(const std::filesystem::path& path);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // The next frame, with its pixels when `pixels`; false at the end or
    // when decoding failed (info().error says where).
    bool next(VideoFrame& frame, bool pixels = true);
    // What the clip says of itself, and of the frames read so far.
    const DecodedVideo& info() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Decodes every frame, calling `each` for each (pixels only when `each`
// is given); the error says where decoding stopped if it did.
DecodedVideo decode_video(const std::filesystem::path& path,
                          const std::function<void(const VideoFrame&)>& each = nullptr);

// The elements at the top level of a Matroska file's segment, in order
// ("SeekHead", "Void", "Info", "Tracks", "Cluster", ..., "Cues"), up to
// the first whose size is unknown (a stream's clusters).
std::vector<std::string> matroska_elements(const std::filesystem::path& path);

// The boxes at the top level of an MP4 file, in order ("ftyp", "moov", ...).
std::vector<std::string> mp4_boxes(const std::filesystem::path& path);

// The peak signal-to-noise ratio of `got` against `want` (RGB bytes), in dB.
double psnr(const std::vector<std::uint8_t>& want, const std::vector<std::uint8_t>& got);

}  // namespace testing_support

#endif
