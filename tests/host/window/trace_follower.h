// The trace of a window run in this process as it comes, through a named
// pipe that the window flushes every frame into.
#ifndef FLYOVER_TESTS_WINDOW_TRACE_FOLLOWER_H
#define FLYOVER_TESTS_WINDOW_TRACE_FOLLOWER_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace window_harness {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::size_t frames_traced(const std::string& text) {
    const auto lines = std::size_t(std::count(text.begin(), text.end(), '\n'));
    return lines == 0 ? 0 : lines - 1;  // less the header
}

// The trace as it comes, through a named pipe that the window flushes
// every frame into (a trace file appears only when its run has ended).
class TraceFollower {
public:
    explicit TraceFollower(const fs::path& pipe) {
        if (mkfifo(pipe.c_str(), 0600) != 0) return;
        fd_ = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        reader_ = std::thread([this] {
            char chunk[4096];
            for (;;) {
                const ssize_t got = fd_ < 0 ? 0 : read(fd_, chunk, sizeof chunk);
                if (got > 0) {
                    const std::lock_guard lock(mutex_);
                    text_.append(chunk, std::size_t(got));
                } else if (got == 0 && ended_) {
                    return;
                } else {
                    std::this_thread::sleep_for(2ms);
                }
            }
        });
    }
    // After the run: the rest, then the reader stops.
    void end() {
        ended_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    ~TraceFollower() { end(); }
    std::string text() const {
        const std::lock_guard lock(mutex_);
        return text_;
    }
    // Waits, at most a minute, for `more` frames traced after those so far.
    bool wait_frames(std::size_t more) const {
        const std::size_t until = frames_traced(text()) + more;
        for (const auto deadline = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < deadline;) {
            if (frames_traced(text()) >= until) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    int fd_ = -1;
    std::atomic<bool> ended_{false};
    mutable std::mutex mutex_;
    std::string text_;
    std::thread reader_;
};

}  // namespace window_harness

#endif
