#include "host/run/headless.h"

#include <algorithm>
#include <thread>

#include "host/session/stop_signals.h"

namespace host {

namespace {

// The machine's own virtual clock, no display, and keys only from the script.
class HeadlessFrontEnd final : public FrontEnd {
public:
    bool open(machine::Pc& pc, Session&, const KeyScriptRecorder*, std::string&) override {
        pc_ = &pc;
        return true;
    }
    // Escape goes in after every frame once a signal came, in case a key
    // script lets go of it before the program looks.
    void presented(std::uint64_t) override {
        if (StopSignals::requested()) pc_->press_byte(kEscapeMake);
    }

private:
    machine::Pc* pc_ = nullptr;
};

}  // namespace

int run_headless(const SessionOptions& options, const std::vector<std::string>& map_names,
                 const RecordingOptions& recording) {
    RunOptions run;
    run.session = options;
    run.recording = recording;
    run.default_length = true;
    // Nobody waits for the frames: the smooth view draws on every core (up to 8).
    run.smooth_threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    HeadlessFrontEnd front;
    return run_session(run, front, map_names);
}

}  // namespace host
