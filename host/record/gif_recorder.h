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
    GifRecorder(GifRecorder&& other) noexcept;
    GifRecorder& operator=(GifRecorder&& other) noexcept;
    ~GifRecorder();

    // One presented frame: the 64,000 indices of the frame buffer, the DAC
    // that shows them, and the BIOS tick count at which it was presented.
    void on_frame(const std::uint8_t* frame_buffer, const machine::DacPalette& dac, std::uint32_t tick);
    // The same, read from the machine.
    void on_frame(const machine::Pc& pc) { on_frame(pc.frame_buffer(), pc.dac(), pc.tick_count()); }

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

    int scale_ = 1;
    media::GifAnimation animation_;
    std::vector<std::uint8_t> scaled_;
    FrameTimes times_;
    bool finished_ = false;
};

}  // namespace host

#endif
