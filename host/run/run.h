// One run of the program, the same for every front-end: the machine reset,
// the session and every output opened up front (trace, screenshots, GIF,
// key script), the program run, and each output finished or left as it was,
// with every error reported once. A front-end brings only what is its own:
// its clock, its key source and its display.
#ifndef FLYOVER_HOST_RUN_RUN_H
#define FLYOVER_HOST_RUN_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/record/key_script_recorder.h"
#include "host/record/recording.h"
#include "host/session/session.h"
#include "machine/clock.h"

namespace host {

// Without --frames a headless run presents this many frames, or more when
// the key script goes on longer: a recorded flight replays to its end.
inline constexpr std::uint64_t kDefaultHeadlessFrames = 100;

struct RunOptions {
    SessionOptions session;
    // A recording of the presented frames, in the format its name asks for
    // (of the smooth view at session.smooth_view's size and rate when set,
    // as the screenshots are).
    RecordingOptions recording;
    // Record the key bytes the machine was given as a key script: written to
    // this file ("-": standard output) when the run ends ...
    std::string record_keys_path;
    // ... or only kept, for the front-end to offer (a page's download).
    bool record_keys = false;
    // Headless length: kDefaultHeadlessFrames, or to the key script's end.
    bool default_length = false;
    // SIGINT, SIGTERM and the like end the run in order (host/session/stop_signals.h).
    bool catch_stop_signals = true;
    // A recording (--record) whose write fails ends the run in order at
    // once; false: only the recording ends, and the flight goes on. Either
    // way it is said at once, and the exit status is 1.
    bool failed_recording_ends_run = true;
    // With session.smooth_view: the threads the smooth view of the
    // screenshots and the recording draws on.
    int smooth_threads = 1;
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Once every output is open, before the program starts: the display and
    // the key source. The session and the key script being recorded (nullptr
    // when none: the run records every byte the machine takes) live until
    // finish(). False with a one-line reason ends the run with status 1.
    virtual bool open(machine::Pc& pc, Session& session, const KeyScriptRecorder* keys, std::string& error) = 0;
    // The clock the machine runs on; nullptr keeps its own virtual clock.
    virtual machine::Clock* clock() { return nullptr; }
    // Each presented frame, after the trace line and the recording.
    virtual void presented(std::uint64_t frame) { (void)frame; }
    // After the program returned (`flew`: it ran frames); false when an
    // output of the front-end's own could not be written (it said why).
    virtual bool finish(bool flew) {
        (void)flew;
        return true;
    }
};

// Runs the program's own entry with argument 0 and the map names, on the
// one machine, from a fresh program state. Returns its exit status.
int run_program(const std::vector<std::string>& map_names);

// The process's exit status: the program's, or 1 when an output failed (a
// line on standard error says which and why), or 128 + N for stop signal N
// before the program started.
int run_session(const RunOptions& options, FrontEnd& front, const std::vector<std::string>& map_names);

}  // namespace host

#endif
