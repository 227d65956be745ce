/*
 * Fills closed descriptors 0 to 2, and at exit turns lost output into a failing status.
 */
#include "media/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace media {

void open_missing_standard_streams() {
    // Upwards, because open takes the lowest free number: with 0 and 1 closed, 0 is filled first.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: this one.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

int finish_standard_output(const char* program, int status) {
    // An earlier write may have marked stdout as failed although this flush succeeds; a stale
    // errno would then be printed as the reason.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int reason = errno;
    if (flushed && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "%s: standard output: cannot write: %s\n", program,
                 reason != 0 ? std::strerror(reason) : "a write failed");
    return status != 0 ? status : 1;
}

}  // namespace media
