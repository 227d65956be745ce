// Recording a flight as an animated GIF: every presented frame, through
// the palette the display showed it with, at the pace the display showed
// it (the BIOS tick of each presentation), looping. The run feeds it each
// presented frame for a recording asked for up front, under every front-end;
// the window feeds one of its own for F10.
#ifndef FLYOVER_HOST_RECORD_GIF_RECORDER_H
#define FLYOVER_HOST_RECORD_GIF_RECORDER_H

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/screen/picture_scale.h"
#include "host/screen/scanout.h"
#include "machine/machine.h"
#include "media/gif.h"

namespace host {

// Hundredths of a second in `ticks` BIOS ticks, to the nearest: after n
// frames one tick apart the delays add up to round(n * 100 / 18.2065).
std::uint64_t ticks_to_hundredths(std::uint64_t ticks);
// BIOS ticks from tick of the day `earlier` to `later`: a later tick below
// the earlier one is on the next day (the clock passed midnight).
std::uint64_t ticks_between(std::uint32_t earlier, std::uint32_t later);

// When a recording's frames were presented: BIOS ticks from its first.
class FrameTimes {
public:
    // A frame presented at tick of the day `tick`; its time in the recording.
    std::uint64_t add(std::uint32_t tick) {
        if (frames_ > 0) elapsed_ += ticks_between(last_tick_, tick);
        last_tick_ = tick;
        ++frames_;
        return elapsed_;
    }
    std::uint64_t frames() const { return frames_; }
    // From the first frame to the last.
    std::uint64_t elapsed() const { return elapsed_; }

private:
    std::uint64_t frames_ = 0;
    std::uint32_t last_tick_ = 0;
    std::uint64_t elapsed_ = 0;
};

// How a recording's file is written (media::GifSettings says more).
struct RecordingFile {
    bool live = false;  // each frame written at once: a failed write is known at once
    std::function<std::string(const std::string& taken)> next_name{};  // set: never replaces a file
};

// A GIF's frames last whole hundredths of a second, and players show one
// of a hundredth or less for a tenth: a GIF of the smooth view takes a
// picture every two hundredths at the most.
inline constexpr int kMaxGifViewRate = 50;

// The palette index whose colour is nearest each true colour (the smooth
// view's, mixed between the palette's), for a GIF of it. Colours are taken
// to the DAC's 6 bits a channel, so each of the palette's own maps to an
// index of that very colour; each 6-bit colour is looked up once.
class NearestColours {
public:
    // The palette the next colours are shown with (looked up again when it changed).
    void use(const media::Palette& palette);
    std::uint8_t operator()(std::uint32_t argb);

private:
    media::Palette palette_{};
    std::vector<std::uint16_t> found_;  // per 6-bit colour: the index + 1, 0 until looked up
};

// How a recording's failure is told: "PATH: cannot write: REASON", or
// "PATH: out of memory while recording" where the reason is memory, with
// what the file keeps after either; "PATH: stopped by ..." for a clip
// finished at once.
std::string recording_failure(const std::string& path, const std::string& reason);

class GifRecorder {
public:
    // Opens the output now, so that a path that cannot be written fails
    // before any frame runs ("-" is standard output). Nullopt and "PATH:
    // cannot write: reason" (or a bad scale) on failure.
    static std::optional<GifRecorder> open(const std::string& path, int scale, std::string& error,
                                           int threads = media::kThreadsFromCores, RecordingFile file = {});
    // A recording of true-colour pictures (the smooth view) of `size`, the
    // k-th shown at k / `rate` s (at most kMaxGifViewRate), each in the
    // nearest colours of the palette it is shown with. As open().
    static std::optional<GifRecorder> open_pictures(const std::string& path, Size size, int rate, std::string& error,
                                                    int threads = media::kThreadsFromCores, RecordingFile file = {});
    GifRecorder(GifRecorder&& other) noexcept;
    GifRecorder& operator=(GifRecorder&& other) noexcept;
    ~GifRecorder();

    // One presented frame: the 64,000 indices of the frame buffer, the DAC
    // that shows them, and the BIOS tick count at which it was presented.
    void on_frame(const std::uint8_t* frame_buffer, const machine::DacPalette& dac, std::uint32_t tick);
    // The same, read from the machine.
    void on_frame(const machine::Pc& pc) { on_frame(pc.frame_buffer(), pc.dac(), pc.tick_count()); }

    // Picture `index` of a recording of pictures: width * height 0xAARRGGBB
    // words, row 0 first, in the nearest colours of `palette`.
    void on_picture(std::span<const std::uint32_t> pixels, const media::Palette& palette, std::uint64_t index);
    // A recording of pictures ends at picture `end`; as finish().
    bool finish_pictures(std::uint64_t end, std::string& error);

    // The last frame shows for one tick more; then the trailer. Every
    // recording is finished, at the latest by the destructor. False and
    // "PATH: cannot write: reason" when the file could not be written.
    bool finish(std::string& error);
    // For a run that never flew: the file that was there stays as it was.
    void abandon();

    std::uint64_t frames() const { return times_.frames(); }
    // "PATH: cannot write: reason" once a write has failed; "" until then.
    std::string failure() const;
    // The file's name: after finish(), the one it got.
    const std::string& path() const { return animation_.path(); }

private:
    GifRecorder(int scale, media::GifAnimation animation, std::vector<std::uint8_t> scaled);
    std::span<const std::uint8_t> picture(const std::uint8_t* frame_buffer);
    bool finish_at(std::uint64_t hundredths, std::string& error);
    std::uint64_t picture_hundredths(std::uint64_t index) const;

    int scale_ = 1;
    media::GifAnimation animation_;
    std::vector<std::uint8_t> scaled_;
    FrameTimes times_;
    bool finished_ = false;
    // A recording of pictures: their rate (0 for the program's frames),
    // the colours they are mapped to and the pictures taken.
    int rate_ = 0;
    NearestColours nearest_;
    std::uint64_t pictures_ = 0;
};

}  // namespace host

#endif
