#include "media/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace media {

void open_missing_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: this one.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    // Into a file, a pipe or a device, standard output goes in blocks: one
    // large enough for a whole --help or --version goes out at the end, in
    // finish_standard_output, where a failed write can say why.
    // (A buffer of its own: given none, the C library takes the device's block size.)
    static char buffer[std::size_t{1} << 16];
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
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
