#include "host/run/run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/session/stop_signals.h"
#include "host/smooth/smooth_pictures.h"
#include "program/frame/game.h"

namespace host {

namespace {

void report(const std::string& error) { std::fprintf(stderr, "flyover: %s\n", error.c_str()); }

// The signals of a run that catches them, and none for one that does not.
class OptionalStopSignals {
public:
    explicit OptionalStopSignals(bool wanted) {
        if (wanted) signals_.emplace();
    }
    void resume_interrupted_calls() {
        if (signals_) signals_->resume_interrupted_calls();
    }

private:
    std::optional<StopSignals> signals_;
};

// Everything a run writes besides what the front-end writes itself.
struct Outputs {
    std::unique_ptr<Session> session;
    std::optional<KeyScriptFile> key_file;
    std::optional<KeyScriptRecorder> keys;
    std::optional<Recording> recording;
};

// Opens each output in turn; false with the reason of the first that cannot be.
bool open_outputs(const RunOptions& options, machine::Pc& pc, Outputs& out, std::string& error) {
    out.session = Session::open(options.session, pc, error);
    if (!out.session) return false;
    if (options.default_length && !options.session.frames)
        out.session->end_after(std::max(kDefaultHeadlessFrames, out.session->last_script_frame()));
    if (!options.record_keys_path.empty()) {
        out.key_file.emplace(options.record_keys_path);
        if (const auto problem = out.key_file->problem(); !problem.empty()) {
            error = shown_output_name(options.record_keys_path) + ": cannot write: " + problem;
            return false;
        }
    }
    if (out.key_file || options.record_keys) {
        out.keys.emplace();
        out.session->set_key_hook(
            [keys = &*out.keys](std::uint64_t frame, std::uint8_t byte) { keys->add(frame, byte); });
    }
    const std::optional<SmoothPictures>& smooth = options.session.smooth_view;
    if (smooth)
        out.session->set_screenshot_source(smooth_screenshots(smooth->size, smooth->aspect, options.smooth_threads));
    if (const RecordingOptions& recording = options.recording; !recording.path.empty()) {
        // A watched run's recording goes out frame by frame, as its trace
        // does line by line: a failed write is known at once.
        const RecordingFile file{.live = options.session.flush_trace};
        out.recording = smooth ? Recording::open_pictures(
                                     recording.path, recording.format, smooth->size, smooth->rate,
                                     smooth_pictures(smooth->size, smooth->aspect, options.smooth_threads), error, file)
                               : Recording::open(recording.path, recording.format, recording.scale, error, file);
        if (!out.recording) return false;
    }
    return true;
}

// After a run that flew: every output moves into place; false when one could not.
bool finish_outputs(const RunOptions& options, Outputs& out) {
    bool written = true;
    std::string error;
    if (!out.session->finish(error)) {
        report(error);
        written = false;
    }
    if (out.recording && !out.recording->finish(error)) {
        report(error);
        written = false;
    }
    if (out.key_file) {
        if (const auto problem = out.key_file->write(*out.keys); !problem.empty()) {
            report(shown_output_name(options.record_keys_path) + ": cannot write: " + problem);
            written = false;
        }
    }
    return written;
}

}  // namespace

int run_program(const std::vector<std::string>& map_names) {
    std::vector<std::string> args;
    args.emplace_back("flyover");
    args.insert(args.end(), map_names.begin(), map_names.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    Program_Reset_State();
    return Program_Main(static_cast<int>(args.size()), argv.data());
}

int run_session(const RunOptions& options, FrontEnd& front, const std::vector<std::string>& map_names) {
    OptionalStopSignals signals(options.catch_stop_signals);
    machine::Pc& pc = machine::the_pc();
    pc.reset(options.session.start_tick);

    Outputs out;
    std::string error;
    if (!open_outputs(options, pc, out, error)) {
        report(error);
        return 1;
    }
    // From here every byte the machine takes is the session's to tell, the
    // front-end's from its opening on (an Escape for maps it was opened with).
    const machine::ScopedObserver observed(pc, *out.session);
    if (!front.open(pc, *out.session, out.keys ? &*out.keys : nullptr, error)) {
        report(error);
        return 1;
    }
    signals.resume_interrupted_calls();

    bool recording_failed = false;
    out.session->set_presented_hook([&](std::uint64_t frame) {
        if (out.recording) {
            out.recording->on_frame(pc);
            if (!out.recording->failure().empty()) {
                recording_failed = true;
                const std::string failure = out.recording->end_failed();
                out.recording.reset();
                if (options.failed_recording_ends_run) {
                    report(failure);
                    out.session->stop();
                } else {
                    report(failure + "; the recording stopped, the flight goes on");
                }
            }
        }
        front.presented(frame);
    });
    machine::Clock* clock = front.clock();
    if (clock) pc.set_clock(clock);
    int status = run_program(map_names);
    if (clock) pc.set_clock(nullptr);

    const bool flew = status == 0;
    if (!front.finish(flew)) status = 1;
    if (!flew) {
        // The maps could not be flown: no output replaces what was there.
        if (out.recording) out.recording->abandon();
        return status;
    }
    if (!finish_outputs(options, out) || recording_failed) status = 1;
    return status;
}

}  // namespace host
