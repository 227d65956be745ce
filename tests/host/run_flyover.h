// Test fixture: runs the real flyover binary in a directory and gives back
// its exit status, standard output and standard error.
#ifndef FLYOVER_TESTS_HOST_RUN_FLYOVER_H
#define FLYOVER_TESTS_HOST_RUN_FLYOVER_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bmp.h"

#ifndef FLYOVER_BINARY
#error "FLYOVER_BINARY must name the flyover executable"
#endif

extern char** environ;

namespace testing_support {

struct Ran {
    int status = -1;  // the exit status, or -1 when it did not exit
    bool timed_out = false;
    std::string out, err;
};

inline Ran run_flyover(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all{FLYOVER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const std::string out_path = (dir / ".stdout").string(), err_path = (dir / ".stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Ran ran;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return ran;
    // A run that hangs is stopped after a minute and reported as such.
    int wstatus = 0;
    pid_t done = 0;
    for (int waited_ms = 0; (done = waitpid(pid, &wstatus, WNOHANG)) == 0; waited_ms += 10) {
        if (waited_ms >= 60000) {
            kill(pid, SIGKILL);
            done = waitpid(pid, &wstatus, 0);
            ran.timed_out = true;
            break;
        }
        usleep(10000);
    }
    if (done == pid && WIFEXITED(wstatus)) ran.status = WEXITSTATUS(wstatus);
    ran.out = read_file(out_path);
    ran.err = read_file(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return ran;
}

}  // namespace testing_support

#endif
