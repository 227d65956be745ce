// One run of the program as a host sees it: frames counted from the tick
// reads, scripted key bytes fed before their frames, every key byte the
// machine takes told with the frame that sees it first, and each presented
// frame observed (trace line, screenshots). Every front-end's run has one
// (host/run/run.h).
#ifndef FLYOVER_HOST_SESSION_SESSION_H
#define FLYOVER_HOST_SESSION_SESSION_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/base/base.h"
#include "host/screen/scanout.h"
#include "host/session/keyscript.h"
#include "machine/machine.h"
#include "media/atomic_file.h"
#include "media/png.h"

namespace host {

struct ScreenshotRequest {
    std::uint64_t frame = 0;
    std::string path;
};

// A key script longer than any flight: refused rather than read.
inline constexpr std::size_t kMaxScriptBytes = std::size_t{64} << 20;

// The whole script at `path` ("-": standard input), at most kMaxScriptBytes;
// false with a reason naming it.
bool read_script_file(const std::string& path, std::string& text, std::string& error);

// The smooth view's pictures in place of the program's 320 x 200 in the
// outputs asked for up front (--view smooth): the screenshots at this size,
// the recording at this size and rate (host/run/run.h makes them).
struct SmoothPictures {
    Size size{1920, 1080};
    int rate = 60;                // pictures a second
    Aspect aspect = Aspect::crt;  // the exact picture's shape, at the centre
};

// A script for a run, checked whole first with the messages of
// read_script_file and parse_key_script. A regular file is then read again
// as the frames come, in memory that does not grow with it (when its
// frames come in rising order, as a recorded script's do); a pipe, which
// can be read only once, is kept whole as text. Null with a reason naming
// it on failure.
std::unique_ptr<ScriptKeys> open_script(const std::string& path, std::uint64_t& last_frame, std::string& error);

struct SessionOptions {
    std::optional<std::uint64_t> frames;  // Escape is pressed after frame N
    std::string keys_path;                // "-" for standard input
    std::string trace_path;               // "-" for standard output (so for every output)
    // After every line, so that the reader of a pipe (or of standard
    // output) follows a live run; a file appears when the run ends.
    bool flush_trace = false;
    std::vector<ScreenshotRequest> screenshots;
    // Screenshots (and the window's F12) at host/screen/picture_scale.h's scale.
    int screenshot_scale = 1;
    std::uint32_t start_tick = 0;  // BIOS ticks since midnight at power-on
    std::optional<SmoothPictures> smooth_view;
};

// The trace line of a presented frame (no newline).
std::string trace_line(std::uint64_t frame, std::span<const std::uint8_t> picture);
inline constexpr const char* kTraceHeader = "frame x y z pitch heading speed autopilot timer crc32";

class Session : public machine::Observer {
public:
    // Reads the key script and opens the trace and the screenshots (each
    // replaces its file only when finished); on failure, nullptr and a
    // one-line reason naming the file.
    static std::unique_ptr<Session> open(const SessionOptions& options, machine::Pc& pc, std::string& error);
    ~Session() override;

    void on_tick_read(std::uint32_t value) override;
    void on_key_taken(std::uint8_t byte) override;

    // After the program flew: finishes the trace and writes the
    // screenshots. False with a reason when one could not be written or
    // its frame never came. A session not finished leaves every file as
    // it was.
    bool finish(std::string& error);
    // A write to the trace failed (a closed pipe, a full disk): the session
    // presses Escape after each frame from then on.
    bool output_failed() const { return !trace_failure_.empty(); }
    // Escape is pressed after each frame from now on, as for a failed trace.
    void stop() { stopping_ = true; }

    // The key script presses nothing after `frame` from now on (a replay
    // someone takes over there).
    void end_script_after(std::uint64_t frame) { script_until_ = frame; }
    // The last frame the key script has events for (0 without a script).
    std::uint64_t last_script_frame() const { return last_script_frame_; }
    // Escape is pressed after `frames` frames, as with SessionOptions::frames.
    void end_after(std::uint64_t frames) { options_.frames = frames; }
    const FrameTracker& tracker() const { return tracker_; }

    // A picture of a presented frame in place of its 320 x 200 (the smooth
    // view's), valid until the next call.
    using PictureOfFrame = std::function<media::ArgbImage(const machine::Pc& pc)>;
    // Set: every screenshot is this picture of its frame, taken as the
    // frame is presented (after the presented hook).
    void set_screenshot_source(PictureOfFrame source) { screenshot_source_ = std::move(source); }

    // Called for every presented frame, after the trace line (for a window or a recording).
    void set_presented_hook(std::function<void(std::uint64_t frame)> hook) { presented_hook_ = std::move(hook); }
    // Called for every byte the machine's keyboard controller takes, whoever
    // pressed it (the key script, --frames, a front-end's keyboard), with
    // the frame that sees it first (for a recording of the keys).
    void set_key_hook(std::function<void(std::uint64_t frame, std::uint8_t byte)> hook) { key_hook_ = std::move(hook); }

private:
    Session(const SessionOptions& options, machine::Pc& pc);
    void frame_begins(std::uint64_t frame);
    void frame_presented(std::uint64_t frame);
    void press(std::uint8_t byte) { pc_.press_byte(byte); }
    void write_trace(const char* line);
    void note_script_failure();

    struct Capture {
        ScreenshotRequest request;
        std::unique_ptr<media::AtomicFile> file;
        std::vector<std::uint8_t> pixels;
        media::Palette palette{};
        std::vector<std::uint32_t> argb;  // the screenshot source's picture, when it has one
        Size argb_size;
        bool taken = false;
    };

    machine::Pc& pc_;
    SessionOptions options_;
    std::unique_ptr<ScriptKeys> script_;
    std::uint64_t last_script_frame_ = 0;
    std::string script_failure_;                    // the script could not be read on
    std::uint64_t script_until_ = kMaxScriptFrame;  // the replay taken over after this frame
    FrameTracker tracker_;
    // Inside the tick read that begins a frame: a byte taken now is seen by
    // that frame; at any other moment by the next one.
    bool frame_beginning_ = false;
    std::unique_ptr<media::AtomicFile> trace_;
    std::string trace_failure_;  // the reason of the first failed write
    bool stopping_ = false;
    std::vector<Capture> captures_;
    std::uint64_t presented_ = 0;
    std::function<void(std::uint64_t)> presented_hook_;
    PictureOfFrame screenshot_source_;
    std::function<void(std::uint64_t, std::uint8_t)> key_hook_;
};

}  // namespace host

#endif
