#include "host/session/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <unistd.h>

#include "media/atomic_file.h"
#include "media/video/video.h"

namespace host {

namespace {

// Stop signals first, then those ignored so that the write fails and says why.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGPIPE, SIGXFSZ};
constexpr const char* kSignalNames[] = {"INT", "TERM", "HUP", "QUIT", "ALRM", "USR1", "USR2", "XCPU", "PIPE", "XFSZ"};
static_assert(std::size(kSignals) == StopSignals::kCount && std::size(kSignalNames) == StopSignals::kCount);

const char* signal_name(int number) {
    for (int i = 0; i < StopSignals::kCount; ++i) {
        if (kSignals[i] == number) return kSignalNames[i];
    }
    return "?";
}
bool is_ignored_for_writes(int number) { return number == SIGPIPE || number == SIGXFSZ; }

std::atomic<bool> stop_requested{false};
std::atomic<int> stops_received{0};
std::atomic<bool> starting_up{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// "flyover: stopped by SIGINT during start-up", written with write(2)
// alone, and the run ends with 128 + N, its temporary files removed.
[[noreturn]] void stop_during_start_up(int signal_number) {
    char line[64] = "flyover: stopped by SIG";
    std::size_t length = std::strlen(line);
    for (const char* name = signal_name(signal_number); *name && length < sizeof line - 20; ++name)
        line[length++] = *name;
    for (const char* rest = " during start-up\n"; *rest; ++rest) line[length++] = *rest;
    media::remove_temporary_files();
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, length);
    _exit(128 + signal_number);
}

// "flyover: SIGINT again: ...", with write(2) alone.
void say_finishing_at_once(int signal_number) {
    char line[160] = "flyover: SIG";
    std::size_t length = std::strlen(line);
    const auto put = [&](const char* text) {
        for (; *text && length < sizeof line - 1; ++text) line[length++] = *text;
    };
    put(signal_name(signal_number));
    put(" again: finishing at once, keeping what is complete (a third drops what is not)\n");
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, length);
}

extern "C" void note_stop_signal(int signal_number) {
    const int received = stops_received.fetch_add(1);
    if (received == 0) {
        // Before the first frame nothing is worth finishing, and the run
        // may be about to block (opening a pipe nobody reads): a flag
        // looked at only before that call would never be seen.
        if (starting_up.load()) stop_during_start_up(signal_number);
        stop_requested.store(true);
        return;
    }
    if (received == 1) {
        // Who asks twice will not wait for a clip's end: it keeps what is
        // written, and every other output finishes as it would have.
        const int saved = errno;
        media::finish_clips_at_once();
        say_finishing_at_once(signal_number);
        errno = saved;
        return;
    }
    const int saved = errno;
    media::remove_temporary_files();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    stop_requested.store(false);
    stops_received.store(0);
    starting_up.store(true);
    for (int i = 0; i < kCount; ++i) {
        sigaction(kSignals[i], nullptr, &previous_[i]);
        installed_[i] = previous_[i].sa_handler != SIG_IGN;
    }
    install(false);
}

void StopSignals::install(bool restart) {
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < kCount; ++i) {
        if (installed_[i]) sigaction(kSignals[i], is_ignored_for_writes(kSignals[i]) ? &ignore : &action, nullptr);
    }
}

void StopSignals::resume_interrupted_calls() {
    starting_up.store(false);
    install(true);
}

StopSignals::~StopSignals() {
    starting_up.store(false);
    for (int i = 0; i < kCount; ++i) {
        if (installed_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
    }
}

bool StopSignals::requested() { return stop_requested.load(); }
void StopSignals::clear() { stop_requested.store(false); }

}  // namespace host
