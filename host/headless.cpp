#include "host/headless.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "host/recorder.h"
#include "host/stop_signals.h"

namespace host {

int run_headless(const SessionOptions& options, const std::vector<std::string>& map_names) {
    machine::Pc& pc = machine::the_pc();
    pc.reset(options.start_tick);  // the machine's own virtual clock

    std::string error;
    auto session = Session::open(options, pc, error);
    if (!session) {
        std::fprintf(stderr, "flyover: %s\n", error.c_str());
        return 1;
    }
    if (!options.frames) session->end_after(std::max(kDefaultHeadlessFrames, session->last_script_frame()));
    std::optional<Recorder> recorder;
    if (!options.record_path.empty()) {
        recorder = Recorder::open(options.record_path, options.record_scale, error);
        if (!recorder) {
            std::fprintf(stderr, "flyover: %s\n", error.c_str());
            return 1;
        }
    }
    const StopSignals stop(true);
    // Escape goes in after every frame once a signal came, in case a key
    // script lets go of it before the program looks.
    session->set_presented_hook([&](std::uint64_t) {
        if (recorder) recorder->on_frame(pc);
        if (stop.requested()) pc.press_byte(kEscapeMake);
    });
    pc.set_observer(session.get());
    const int status = run_program(map_names);
    pc.set_observer(nullptr);

    if (!session->finish(error)) {
        std::fprintf(stderr, "flyover: %s\n", error.c_str());
        return 1;
    }
    if (recorder && !recorder->finish(error)) {
        std::fprintf(stderr, "flyover: %s\n", error.c_str());
        return 1;
    }
    return status;
}

}  // namespace host
