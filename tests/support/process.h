// Test helper: child processes, the one way the tests start programs. A
// child gets its arguments, the test's environment with changes, a working
// directory, standard input from /dev/null (or a file, or closed), its output
// in files (or a pipe, or closed), and the signals a shell leaves a command
// it starts; it is killed at the end of the scope if it still runs. run()
// starts one and waits for its end with its output captured.
#ifndef FLYOVER_TESTS_SUPPORT_PROCESS_H
#define FLYOVER_TESTS_SUPPORT_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessSpec {
    std::vector<std::string> argv;  // argv[0]: a path, or a name looked up on PATH
    std::vector<std::string> env;   // NAME=VALUE over the test's own environment; NAME alone unsets it
    std::filesystem::path cwd = ".";
    std::filesystem::path out = "/dev/null";
    std::filesystem::path err = "/dev/null";
    int keep_fd = -1;  // a descriptor the child inherits
    std::filesystem::path in = "/dev/null";
    int out_fd = -1;            // when set, standard output is this descriptor instead of `out`
    std::vector<int> closed{};  // standard descriptors left closed; so is one whose path is empty
};

class Process {
public:
    explicit Process(const ProcessSpec& spec);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running();
    // The exit status (128 + N after signal N; 127 when the program could
    // not be started), or none while it still runs after `timeout`.
    std::optional<int> wait(std::chrono::steady_clock::duration timeout);
    void signal(int number);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A finished run: exit status as Process::wait gives it, -1 when it had to
// be killed at the deadline; standard output and standard error.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
    std::string output() const { return out + err; }  // both, standard output first
};

// The programs under test: this build's flyover and flyover-maps, or the
// ones named by $FLYOVER_BINARY and $FLYOVER_MAPS_TOOL (the release build's,
// when `make test` runs the end-to-end tests on what ships).
std::string flyover_binary();
std::string maps_tool_binary();

// Runs `argv` in `cwd` to its end. The deadline is generous (sanitizer
// builds on a loaded two-core machine): a run that outlasts it is killed
// and counts as a test failure.
Ran run(const std::vector<std::string>& argv, const std::filesystem::path& cwd = std::filesystem::current_path(),
        const std::vector<std::string>& env = {}, std::chrono::seconds timeout = std::chrono::seconds(180));

// Whether this is a CI run ($CI set, not "false" or "0"): there a test that
// would skip for a missing tool fails instead, since CI installs them all.
bool on_ci();

// Whether `tool` is a command on PATH.
bool have_command(const std::string& tool);

}  // namespace testing_support

#endif
