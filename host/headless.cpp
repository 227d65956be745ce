#include "host/headless.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "host/recorder.h"
#include "host/stop_signals.h"

namespace host {

namespace {

void report(const std::string& error) { std::fprintf(stderr, "flyover: %s\n", error.c_str()); }

}  // namespace

int run_headless(const SessionOptions& options, const std::vector<std::string>& map_names) {
    StopSignals stop;
    machine::Pc& pc = machine::the_pc();
    pc.reset(options.start_tick);  // the machine's own virtual clock

    std::string error;
    auto session = Session::open(options, pc, error);
    if (stop.requested()) return StopSignals::report_stop_during_start_up();
    if (!session) {
        report(error);
        return 1;
    }
    if (!options.frames) session->end_after(std::max(kDefaultHeadlessFrames, session->last_script_frame()));
    std::optional<Recorder> recorder;
    if (!options.record_path.empty()) {
        recorder = Recorder::open(options.record_path, options.record_scale, error);
        if (stop.requested()) return StopSignals::report_stop_during_start_up();
        if (!recorder) {
            report(error);
            return 1;
        }
    }
    stop.resume_interrupted_calls();
    // Escape goes in after every frame once a signal came, in case a key
    // script lets go of it before the program looks.
    session->set_presented_hook([&](std::uint64_t) {
        if (recorder) recorder->on_frame(pc);
        if (stop.requested()) pc.press_byte(kEscapeMake);
    });
    pc.set_observer(session.get());
    int status = run_program(map_names);
    pc.set_observer(nullptr);
    if (status != 0) {
        // The maps could not be flown: no output replaces what was there.
        if (recorder) recorder->abandon();
        return status;
    }

    if (!session->finish(error)) {
        report(error);
        status = 1;
    }
    if (recorder && !recorder->finish(error)) {
        report(error);
        status = 1;
    }
    return status;
}

}  // namespace host
