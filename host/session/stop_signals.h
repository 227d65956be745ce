// SIGINT, SIGTERM, SIGHUP, SIGQUIT (no core is wanted from a fly-over; and
// SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, which would end the run as well) as a
// request to end the run the way Escape does, so the program shuts down in
// order and every output is finished.
// SIGPIPE and SIGXFSZ are ignored: a write to a closed pipe or past the
// file size limit fails and is reported like any other. A second stop
// signal finishes at once: a clip keeps the frames already written
// (media::finish_clips_at_once), every other output finishes as usual. A
// third removes the temporary files of outputs not yet finished and then
// acts as it would have without this. A signal that whoever started us
// ignores stays ignored.
#ifndef FLYOVER_HOST_SESSION_STOP_SIGNALS_H
#define FLYOVER_HOST_SESSION_STOP_SIGNALS_H

#include <csignal>
#include <string>

namespace host {

class StopSignals {
public:
    // During start-up a stop signal ends the run at once, wherever it is
    // (waiting for a pipe's other end, say): "flyover: stopped by SIGINT
    // during start-up" on standard error, the temporary files removed,
    // exit status 128 + N.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Once frames run: a stop signal asks for an orderly end, and
    // interrupted calls resume (SA_RESTART), so that a signal does not cut
    // a write to a slow pipe short.
    void resume_interrupted_calls();

    static bool requested();
    static void clear();

    // The signals handled: the stop signals and those ignored for writes.
    static constexpr int kCount = 10;

private:
    void install(bool restart);

    struct sigaction previous_[kCount] {};
    bool installed_[kCount]{};
};

}  // namespace host

#endif
