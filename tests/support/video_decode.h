// Test helpers: video clips read back through libavformat and libavcodec,
// each frame with its time and its pixels in RGB (converted by libswscale,
// as a player would, from the colour range and matrix the clip is tagged
// with); and the PSNR of a picture against the one expected.
#ifndef FLYOVER_TESTS_SUPPORT_VIDEO_DECODE_H
#define FLYOVER_TESTS_SUPPORT_VIDEO_DECODE_H

#include <cstdint>
#include <filesystem>
#include <functional>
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
    std::size_t frames = 0;
    std::vector<double> times;  // each frame's, in seconds
    double end = 0;             // the last frame's time plus its duration
};

// Decodes every frame, calling `each` for each (pixels only when `each`
// is given); the error says where decoding stopped if it did.
DecodedVideo decode_video(const std::filesystem::path& path,
                          const std::function<void(const VideoFrame&)>& each = nullptr);

// The peak signal-to-noise ratio of `got` against `want` (RGB bytes), in dB.
double psnr(const std::vector<std::uint8_t>& want, const std::vector<std::uint8_t>& got);

}  // namespace testing_support

#endif
