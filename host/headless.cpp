#include "host/headless.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>

#include "host/recorder.h"

namespace host {
namespace {

std::atomic<bool> stop_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void note_stop_signal(int) { stop_signalled.store(true); }

// While it lives, SIGINT and SIGTERM ask the run to end as Escape does, so
// that the program shuts down in order and every output is finished. A
// second signal acts as it would have without this.
class StopOnSignal {
public:
    StopOnSignal() {
        stop_signalled.store(false);
        struct sigaction action {};
        action.sa_handler = note_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(SIGINT, &action, &previous_int_);
        sigaction(SIGTERM, &action, &previous_term_);
    }
    ~StopOnSignal() {
        sigaction(SIGINT, &previous_int_, nullptr);
        sigaction(SIGTERM, &previous_term_, nullptr);
    }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;
    bool requested() const { return stop_signalled.load(); }

private:
    struct sigaction previous_int_ {};
    struct sigaction previous_term_ {};
};

}  // namespace

int run_headless(const SessionOptions& options, const std::vector<std::string>& map_names) {
    machine::Pc& pc = machine::the_pc();
    pc.reset(options.start_tick);  // the machine's own virtual clock

    std::string error;
    auto session = Session::open(options, pc, error);
    if (!session) {
        std::fprintf(stderr, "flyover: %s\n", error.c_str());
        return 1;
    }
    std::optional<Recorder> recorder;
    if (!options.record_path.empty()) {
        recorder = Recorder::open(options.record_path, options.record_scale, error);
        if (!recorder) {
            std::fprintf(stderr, "flyover: %s\n", error.c_str());
            return 1;
        }
    }
    const StopOnSignal stop;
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
