// Video clips written as the frames come, through FFmpeg's libraries: H.264
// in MP4, VP9 in WebM, or lossless FFV1 (the exact RGB colours) in Matroska.
//
// A frame is a picture of palette indices and its palette, enlarged (each
// pixel a block, rows repeated as the layout says), or a true-colour
// picture at the clip's own size (VideoSettings::true_colour). It is
// converted and encoded on a thread of the clip's own, so a caller only
// copies the pixels into a ring. Frames carry their own times (variable frame rate):
// a frame equal to the one before costs nothing, it only shows longer (a
// picture that repeats to the end is stored once more as the last frame,
// where players end the clip).
//
// The file is written as a stream, flushed after every frame (an MP4
// fragment or a Matroska cluster each), so a file cut after any frame
// plays up to it. At the first failed write the clip stops: a file is cut
// back to the end of its last complete frame and kept, and the failure
// is reported. Otherwise it replaces its target only when finished
// (media/atomic_file.h). A finished clip in a file of its own (not "-",
// a pipe or a device) is also complete for players that seek: Matroska
// gets its duration and cues filled in, and an MP4 is written again as a
// regular one, its index first and its first frame at 0
// (media/video/mp4_regular.h).
#ifndef FLYOVER_MEDIA_VIDEO_VIDEO_H
#define FLYOVER_MEDIA_VIDEO_VIDEO_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/atomic_file.h"
#include "media/png.h"

namespace media {

enum class VideoFormat {
    mp4,   // H.264 (x264), 4:2:0, full-range BT.709
    webm,  // VP9 (libvpx), 4:2:0, full-range BT.709
    mkv,   // FFV1 in Matroska: lossless RGB
};

// Whether this build writes clips at all (it was built with FFmpeg's
// libraries); when not, create() says so.
bool video_built_in();

// From now on every clip finishes at once, for a user who will not wait
// (a second stop signal): the frames on their way to the file are
// dropped, and a clip not yet ended keeps the frames already written (its
// finish() says so, "stopped by a second signal: ..."); an MP4 stays
// fragmented. Safe in a signal handler.
void finish_clips_at_once() noexcept;

// Where each clip pixel comes from: clip pixel (x, y) shows source pixel
// (x / scale, source_rows[y]).
struct VideoLayout {
    int source_width = 0;
    int source_height = 0;
    int scale = 1;
    std::vector<int> source_rows;  // one per clip row, each in [0, source_height)

    int width() const { return source_width * scale; }
    int height() const { return static_cast<int>(source_rows.size()); }
};

// The layout of a true-colour clip: the picture as it is.
inline VideoLayout true_colour_layout(int width, int height) {
    VideoLayout layout{width, height, 1, {}};
    for (int row = 0; row < height; ++row) layout.source_rows.push_back(row);
    return layout;
}

struct VideoSettings {
    VideoFormat format = VideoFormat::mp4;
    VideoLayout layout;
    // The frames' times count units of numerator / denominator seconds.
    int time_numerator = 1;
    int time_denominator = 1;
    Dash dash = Dash::file;
    // Frames are 0xAARRGGBB words (add_frame's second form), the layout's
    // source_width x source_height as they are: its scale must be 1 and its
    // rows the source's in order (true_colour_layout).
    bool true_colour = false;
    // The encoder's own threads besides the clip's. One costs the least
    // CPU in all (more only finish each frame sooner, each at a cost of
    // its own), and still encodes many times faster than frames come.
    int encoder_threads = 1;
    // Set: the clip never replaces a file, and takes the name this gives
    // for a name taken (AtomicFile::never_replace).
    std::function<std::string(const std::string& taken)> next_name{};
};

class VideoClip {
public:
    // Opens the output and the encoder now, so that an unwritable path or
    // a missing encoder is known before any frame. Nullopt and the reason
    // (e.g. "Permission denied") on failure.
    static std::optional<VideoClip> create(const std::string& path, const VideoSettings& settings, std::string& error);

    VideoClip(VideoClip&&) noexcept;
    VideoClip& operator=(VideoClip&&) noexcept;
    // Finishes a clip not yet finished, its last frame shown one unit.
    ~VideoClip();

    // `pixels` (source_width * source_height indices, row 0 first) through
    // `palette`, shown from `time` (never decreasing) until the next
    // frame's time. Waits only when the encoder is a ring of frames behind.
    void add_frame(std::span<const std::uint8_t> pixels, const Palette& palette, std::uint64_t time);
    // A true-colour clip's frame: source_width * source_height 0xAARRGGBB
    // words (alpha unused), row 0 first, shown from `time` as above.
    void add_frame(std::span<const std::uint32_t> pixels, std::uint64_t time);
    // Why a write failed (later frames are dropped); "" until one does.
    std::string failure() const;

    // The last frame shows until `end_time`; flushes the encoder and closes
    // the file (a clip without frames gets one black picture). False and
    // the reason when a write failed.
    bool finish(std::uint64_t end_time, std::string& error);
    // Drops the clip: a file that was there stays as it was.
    void abandon();

    // Frames in the file so far, repeats not counted (after finish: all).
    std::uint64_t frames_written() const;
    // The file's name: after finish(), the one it got.
    const std::string& path() const;

private:
    struct Impl;
    explicit VideoClip(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace media

#endif
