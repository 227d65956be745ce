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

#include "host/run/key_script_recorder.h"
#include "host/run/session.h"
#include "machine/clock.h"

namespace host {

// Without --frames a headless run presents this many frames, or more when
// the key script goes on longer: a recorded flight replays to its end.
inline constexpr std::uint64_t kDefaultHeadlessFrames = 100;

struct RunOptions {
    SessionOptions session;
    // Record the key bytes the machine was given as a key script: written to
    // this file ("-": standard output) when the run ends ...
    std::string record_keys_path;
    // ... or only kept, for the front-end to offer (a page's download).
    bool record_keys = false;
    // Headless length: kDefaultHeadlessFrames, or to the key script's end.
    bool default_length = false;
    // SIGINT, SIGTERM and the like end the run in order (host/run/stop_signals.h).
    bool catch_stop_signals = true;
    // A recording (--record) whose write fails ends the run in order at
    // once; false: only the recording ends, and the flight goes on. Either
    // way it is said at once, and the exit status is 1.
    bool failed_recording_ends_run = true;
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Once every output is open, before the program starts: the display and
    // the key source. The session and the key script recording (nullptr when
    // none) live until finish(). False with a one-line reason ends the run
    // with status 1.
    virtual bool open(machine::Pc& pc, Session& session, KeyScriptRecorder* keys, std::string& error) = 0;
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

// The process's exit status: the program's, or 1 when an output failed (a
// line on standard error says which and why), or 128 + N for stop signal N
// before the program started.
int run_session(const RunOptions& options, FrontEnd& front, const std::vector<std::string>& map_names);

}  // namespace host

#endif
