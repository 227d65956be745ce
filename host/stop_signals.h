// SIGINT and SIGTERM as a request to end the run the way Escape does, so the
// program shuts down in order and every output is finished. A second signal
// acts as it would have without this.
#ifndef FLYOVER_HOST_STOP_SIGNALS_H
#define FLYOVER_HOST_STOP_SIGNALS_H

#include <csignal>

namespace host {

class StopSignals {
public:
    // `restart_calls`: interrupted system calls resume (SA_RESTART) rather
    // than fail with EINTR, which a waiting event loop may want instead.
    explicit StopSignals(bool restart_calls);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static bool requested();
    static void clear();

private:
    struct sigaction previous_int_ {};
    struct sigaction previous_term_ {};
};

}  // namespace host

#endif
