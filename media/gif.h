// Animated GIF files written as the frames come. One global colour table
// (the first frame's palette), a local table on each frame whose palette
// differs from it, looping forever. Each frame is stored as the rectangle
// that changed since the frame before, drawn over it ("do not dispose"),
// with a transparent index for the pixels inside that stayed the same; a
// frame equal to the one before only lengthens that one's delay.
//
// At the first failed write (a full disk) the animation stops: a file is
// cut back to the end of the last image that reached it whole, closed
// with the trailer and kept, and the failure says how many frames it
// keeps.
//
// Memory stays flat for any number of frames: every buffer is made at
// creation. Frames are compressed on worker threads, and on the caller's
// own when the workers fall behind (or there are none), and written in
// order; the file is the same for any number of threads.
#ifndef FLYOVER_MEDIA_GIF_H
#define FLYOVER_MEDIA_GIF_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "media/atomic_file.h"
#include "media/png.h"

namespace media {

// The longest delay one GIF frame can carry, in hundredths of a second;
// a frame shown longer is followed by 1x1 frames that carry the rest.
inline constexpr std::uint64_t kMaxGifDelay = 0xFFFF;

// Worker threads as many as the cores this process may use, less the
// caller's: none on a single core.
inline constexpr int kThreadsFromCores = -1;

struct GifSettings {
    int width = 0;
    int height = 0;
    int threads = kThreadsFromCores;  // compressing threads besides the caller's, at most 14
    Dash dash = Dash::file;
    // Someone watches the run: each frame's bytes go out as they are made,
    // so that a failed write is known at once (error()), not at the end.
    bool live = false;
    // Set: the file never replaces another, and takes the next name this
    // gives when its own is taken (AtomicFile::never_replace).
    std::function<std::string(const std::string& taken)> next_name{};
};

class GifAnimation {
public:
    // Opens the output at once (media/atomic_file.h), so that an unwritable
    // path is known before any frame; the header follows with the first
    // frame, and the file replaces the one there when finished.
    // Nullopt and the reason (e.g. "Permission denied") on failure.
    static std::optional<GifAnimation> create(const std::string& path, const GifSettings& settings, std::string& error);

    GifAnimation(GifAnimation&&) noexcept;
    GifAnimation& operator=(GifAnimation&&) noexcept;
    // Finishes a file not yet finished, ending its last frame 1/10 s on.
    ~GifAnimation();

    // `pixels` (width * height indices, row 0 first) through `palette`,
    // shown from `time` (hundredths of a second, never decreasing) until
    // the next frame's time.
    void add_frame(std::span<const std::uint8_t> pixels, const Palette& palette, std::uint64_t time);

    // The last frame shows until `end_time`; writes the trailer and closes
    // the file (an animation without frames gets one black picture, as
    // readers want an image). False and the reason when the file could not
    // be written, ending "(the GIF keeps its first N frames)" when it keeps
    // the frames before the failure.
    bool finish(std::uint64_t end_time, std::string& error);
    // Drops the animation: a file that was there stays as it was.
    void abandon();

    // The reason of the first failed write so far; "" while all is well.
    const std::string& error() const;
    // The file's name: after finish(), the one it got.
    const std::string& path() const;

private:
    struct Impl;
    explicit GifAnimation(std::unique_ptr<Impl> impl);
    void close_unfinished() noexcept;
    std::unique_ptr<Impl> impl_;
};

}  // namespace media

#endif
