/*
 * Turns SIGINT and SIGTERM into a flag that the run polls. Constructing the object clears the flag
 * and installs the handler; destroying it puts the earlier handlers back.
 */
#include "host/stop_signals.h"

#include <atomic>

namespace host {

namespace {

std::atomic<bool> stop_signalled{false};
// The handler may interrupt a thread anywhere, so its store must not need a lock.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void note_stop_signal(int) { stop_signalled.store(true); }

}  // namespace

StopSignals::StopSignals(bool restart_calls) {
    stop_signalled.store(false);
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | (restart_calls ? SA_RESTART : 0);
    sigaction(SIGINT, &action, &previous_int_);
    sigaction(SIGTERM, &action, &previous_term_);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previous_int_, nullptr);
    sigaction(SIGTERM, &previous_term_, nullptr);
}

bool StopSignals::requested() { return stop_signalled.load(); }
void StopSignals::clear() { stop_signalled.store(false); }

}  // namespace host
