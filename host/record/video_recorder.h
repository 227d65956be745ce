// Recording a flight as a video clip (media/video/video.h): the 4:3 picture with
// each pixel an N x N block, through the palette the display showed it
// with, each frame at the BIOS tick of its presentation.
#ifndef FLYOVER_HOST_RECORD_VIDEO_RECORDER_H
#define FLYOVER_HOST_RECORD_VIDEO_RECORDER_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/record/gif_recorder.h"
#include "host/screen/scanout.h"
#include "machine/machine.h"
#include "media/video/video.h"

namespace host {

// The layout of a clip at `scale`: 320N x 240N, the frame's rows shown as
// on the 4:3 screen (the middle row of every five twice).
media::VideoLayout video_layout(int scale);

class VideoRecorder {
public:
    // Opens the output and the encoder now. Nullopt and "PATH: cannot
    // write: reason" (or a bad scale) on failure. A clip is always written
    // frame by frame, as RecordingFile::live asks.
    static std::optional<VideoRecorder> open(const std::string& path, media::VideoFormat format, int scale,
                                             std::string& error, RecordingFile file = {});

    // A clip of true-colour pictures (the smooth view) of `size`, the k-th
    // shown at k / `rate` s. As open().
    static std::optional<VideoRecorder> open_pictures(const std::string& path, media::VideoFormat format, Size size,
                                                      int rate, std::string& error, RecordingFile file = {});

    void on_frame(const std::uint8_t* frame_buffer, const machine::DacPalette& dac, std::uint32_t tick);
    void on_frame(const machine::Pc& pc) { on_frame(pc.frame_buffer(), pc.dac(), pc.tick_count()); }

    // Picture `index` of a clip of pictures: width * height 0xAARRGGBB
    // words, row 0 first (the palette is the GIF's concern only).
    void on_picture(std::span<const std::uint32_t> pixels, const media::Palette&, std::uint64_t index) {
        clip_.add_frame(pixels, index);
        pictures_ = index + 1;
    }
    // A clip of pictures ends at picture `end`; as finish().
    bool finish_pictures(std::uint64_t end, std::string& error);

    // The last frame shows for one tick more. False and "PATH: cannot
    // write: reason" when a write failed; then the file keeps the frames
    // before the failure, and the reason says how many.
    bool finish(std::string& error);
    void abandon();

    // "PATH: cannot write: reason" once a write has failed; "" until then.
    std::string failure() const;
    // The file's name: after finish(), the one it got.
    const std::string& path() const { return clip_.path(); }

private:
    explicit VideoRecorder(media::VideoClip clip, bool pictures = false)
        : clip_(std::move(clip)), of_pictures_(pictures) {}
    bool finish_at(std::uint64_t end, std::string& error);

    media::VideoClip clip_;
    FrameTimes times_;
    bool of_pictures_ = false;
    std::uint64_t pictures_ = 0;
};

}  // namespace host

#endif
