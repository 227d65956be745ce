// Test fixture: a real binary as a child process with its standard
// descriptors chosen (a file, a pipe, closed), signalled and waited for
// with a deadline.
#ifndef FLYOVER_TESTS_HOST_CHILD_H
#define FLYOVER_TESTS_HOST_CHILD_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bmp.h"

namespace testing_support {

struct ChildSetup {
    std::filesystem::path dir;     // the working directory
    std::string in = "/dev/null";  // file names; "" leaves the descriptor closed
    std::string out;               // "": dir/.out
    std::string err;               // "": dir/.err
    int out_fd = -1;               // when set, standard output is this descriptor
    std::vector<int> closed;       // standard descriptors left closed
};

class Child {
public:
    Child(const std::string& binary, const std::vector<std::string>& args, ChildSetup setup)
        : setup_(std::move(setup)) {
        if (setup_.out.empty()) setup_.out = (setup_.dir / ".out").string();
        if (setup_.err.empty()) setup_.err = (setup_.dir / ".err").string();
        std::vector<std::string> all{binary};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ != 0) return;
        // The child: only async-signal-safe calls until exec.
        if (chdir(setup_.dir.c_str()) != 0) _exit(127);
        const auto place = [](int fd, const std::string& path, int flags) {
            close(fd);
            if (path.empty()) return;
            const int opened = open(path.c_str(), flags, 0644);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        };
        if (setup_.out_fd >= 0) {
            dup2(setup_.out_fd, 1);
            close(setup_.out_fd);
        } else {
            place(1, setup_.out, O_WRONLY | O_CREAT | O_TRUNC);
        }
        place(2, setup_.err, O_WRONLY | O_CREAT | O_TRUNC);
        place(0, setup_.in, O_RDONLY);
        for (const int fd : setup_.closed) close(fd);
        // Signals as a shell would leave them for a command it starts.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ~Child() {
        if (!done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void signal(int number) const { kill(pid_, number); }
    pid_t pid() const { return pid_; }

    // The exit status (128 + N for signal N), or none when it is still
    // running after `limit`; then it is killed.
    std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                done_ = true;
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // What went to a regular file ("" for a device or a pipe).
    std::string out() const { return regular(setup_.out) ? read_file(setup_.out) : std::string(); }
    std::string err() const { return regular(setup_.err) ? read_file(setup_.err) : std::string(); }

private:
    static bool regular(const std::string& path) { return std::filesystem::is_regular_file(path); }
    ChildSetup setup_;
    pid_t pid_ = -1;
    bool done_ = false;
};

// Waits for `condition` to hold, up to a generous deadline.
template <typename F>
bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether the process waits in the open of a named pipe for its other
// end; none when the kernel does not say where processes wait.
inline std::optional<bool> waits_for_pipe_partner(pid_t pid) {
    const std::string wchan = read_file("/proc/" + std::to_string(pid) + "/wchan");
    if (wchan.empty() || wchan == "0") return std::nullopt;
    return wchan == "wait_for_partner";
}

// The files of a directory whose names start with `prefix`.
inline std::vector<std::string> files_starting(const std::filesystem::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
}

}  // namespace testing_support

#endif
