/*
 * Starts child processes with fork and execvpe, follows them with waitpid and kills those left
 * over. The constructor prepares strings and pointer arrays in the parent; the child then sets up
 * its directory, descriptors and signals before it becomes the program. running() collects an
 * ended child and stores its status, and wait(), signal() and the destructor go through it, so a
 * pid already collected is not signalled. run() adds a temporary directory for the output and
 * reads it once the child is gone.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/support/files.h"

extern char** environ;

namespace testing_support {

namespace {

// The test's environment with `changes` applied.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    // Inherited entries named by a change are dropped, then the changes that hold a value are
    // appended: "A=1" replaces A, while a bare "B" only removes B.
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const auto& change : changes) changed |= change.substr(0, change.find('=')) == name;
        if (!changed) result.push_back(entry);
    }
    for (const auto& change : changes)
        if (change.find('=') != std::string::npos) result.push_back(change);
    return result;
}

// The result points into `strings`, which must outlive it unchanged; exec needs the null at the
// end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Exit code 3 gives 3; death by signal 9 gives 128 + 9 = 137.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

Process::Process(const ProcessSpec& spec) {
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a child of a threaded process.
    std::vector<std::string> args = spec.argv, env = environment_with(spec.env);
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    const std::string cwd = spec.cwd.string(), in = spec.in.string(), out = spec.out.string(), err = spec.err.string();
    pid_ = fork();
    if (pid_ == 0) {
        // `fd` from `path`, or closed for an empty path.
        const auto place = [](int fd, const std::string& path, int flags) {
            // open() takes the lowest free number, often the one just closed. If standard input
            // was left closed, opening the output yields 0 instead, and dup2 moves it to 1.
            close(fd);
            if (path.empty()) return;
            const int opened = open(path.c_str(), flags, 0644);
            if (opened < 0) _exit(127);
            if (opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        };
        // Comes before the redirections, so relative paths for them are resolved in the child's
        // directory.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        place(0, in, O_RDONLY);
        if (spec.out_fd >= 0) {
            dup2(spec.out_fd, 1);
            close(spec.out_fd);
        } else {
            place(1, out, O_WRONLY | O_CREAT | O_TRUNC);
        }
        place(2, err, O_WRONLY | O_CREAT | O_TRUNC);
        for (const int fd : spec.closed) close(fd);
        // Clears close-on-exec, so the descriptor survives into the program.
        if (spec.keep_fd >= 0) fcntl(spec.keep_fd, F_SETFD, 0);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
        // Returns only on failure. _exit then ends the child without running the exit handlers or
        // flushing the stdio buffers it copied from the test.
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

Process::~Process() {
    if (running()) {
        kill(pid_, SIGKILL);
        // Waits for the killed child too, so no zombie stays behind.
        waitpid(pid_, nullptr, 0);
    }
}

bool Process::running() {
    // A failed fork counts as not running, and a stored status prevents a second waitpid on the
    // same pid.
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = decode(status);
    return !status_;
}

std::optional<int> Process::wait(std::chrono::steady_clock::duration timeout) {
    // Polls every 5 ms. The child is checked before the clock, so even a zero timeout notices one
    // that has ended.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return status_;
}

void Process::signal(int number) {
    if (running()) kill(pid_, number);
}

namespace {

std::string from_environment(const char* name, const char* otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

}  // namespace

bool on_ci() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}

bool have_command(const std::string& tool) { return run({"sh", "-c", "command -v " + tool}).status == 0; }

std::string flyover_binary() { return from_environment("FLYOVER_BINARY", FLYOVER_BUILT_BINARY); }
std::string maps_tool_binary() { return from_environment("FLYOVER_MAPS_TOOL", FLYOVER_BUILT_MAPS_TOOL); }

Ran run(const std::vector<std::string>& argv, const std::filesystem::path& cwd, const std::vector<std::string>& env,
        std::chrono::seconds timeout) {
    const TempDir output;
    Ran ran;
    {
        // The inner scope makes the destructor kill a late child before its output is read and the
        // directory goes away.
        Process process({argv, env, cwd, output / "out", output / "err"});
        if (const auto status = process.wait(timeout)) {
            ran.status = *status;
        } else {
            ADD_FAILURE() << argv.at(0) << " did not end within " << timeout.count() << " s and was killed";
        }
    }
    ran.out = read_file(output / "out");
    ran.err = read_file(output / "err");
    return ran;
}

}  // namespace testing_support
