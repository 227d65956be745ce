// Test fixture: a real binary as a child process with its standard
// descriptors chosen (a file, a pipe, closed), signalled and waited for
// with a deadline; the helpers these tests share around it.
#ifndef FLYOVER_TESTS_HOST_CHILD_H
#define FLYOVER_TESTS_HOST_CHILD_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/bmp.h"
#include "tests/support/process.h"

namespace testing_support {

struct ChildSetup {
    std::filesystem::path dir;     // the working directory
    std::string in = "/dev/null";  // file names; "" leaves the descriptor closed
    std::string out;               // "": dir/.out
    std::string err;               // "": dir/.err
    int out_fd = -1;               // when set, standard output is this descriptor
    std::vector<int> closed;       // standard descriptors left closed
    std::vector<std::string> env;  // NAME=VALUE over the test's own environment
};

// A Process (tests/support/process.h) set up the way these tests describe a
// child, with its exit waited for to a deadline.
class Child {
public:
    Child(const std::string& binary, const std::vector<std::string>& args, ChildSetup setup)
        : setup_(with_output_files(std::move(setup))), process_(spec(binary, args, setup_)) {}

    void signal(int number) { process_.signal(number); }
    pid_t pid() const { return process_.pid(); }

    // The exit status (128 + N for signal N), or none when it is still
    // running after `limit`; then it is killed.
    std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        if (const auto status = process_.wait(limit)) return status;
        process_.signal(SIGKILL);
        process_.wait(limit);
        return std::nullopt;
    }

    // What went to a regular file ("" for a device or a pipe).
    std::string out() const { return regular(setup_.out) ? read_file(setup_.out) : std::string(); }
    std::string err() const { return regular(setup_.err) ? read_file(setup_.err) : std::string(); }

private:
    static ChildSetup with_output_files(ChildSetup setup) {
        if (setup.out.empty()) setup.out = (setup.dir / ".out").string();
        if (setup.err.empty()) setup.err = (setup.dir / ".err").string();
        return setup;
    }
    static ProcessSpec spec(const std::string& binary, const std::vector<std::string>& args, const ChildSetup& setup) {
        ProcessSpec spec;
        spec.argv = {binary};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.cwd = setup.dir;
        spec.in = setup.in;
        spec.out = setup.out;
        spec.err = setup.err;
        spec.out_fd = setup.out_fd;
        spec.closed = setup.closed;
        spec.env = setup.env;
        return spec;
    }
    static bool regular(const std::string& path) { return std::filesystem::is_regular_file(path); }

    ChildSetup setup_;
    Process process_;
};

// A child's run to its end: the status, none when it was still running
// at the limit (and was killed); what it wrote to its output files.
struct ChildRun {
    std::optional<int> status;
    std::string out, err;
};

inline ChildRun run_child(const std::string& binary, const std::vector<std::string>& args, ChildSetup setup,
                          std::chrono::seconds limit = std::chrono::seconds(60)) {
    Child child(binary, args, std::move(setup));
    ChildRun run;
    run.status = child.wait(limit);
    run.out = child.out();
    run.err = child.err();
    return run;
}

inline std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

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
