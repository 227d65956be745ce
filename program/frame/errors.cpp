#include "program/frame/errors.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

FILE* fp_error = nullptr;

int Open_Error(char* filename) {
    if (!filename) return -1;
    for (char* c = filename; *c; c++) {
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    }
    if (std::strcmp(filename, "NULL.TXT") == 0) return -1;
    // Opened as fopen's "w" would, except that a pipe without a reader is
    // a log that cannot be opened rather than a wait for one.
    const int handle = open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY, 0666);
    if (handle < 0) return -1;
    fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    fp_error = fdopen(handle, "w");
    if (!fp_error) {
        close(handle);
        return -1;
    }
    Write_Error("Error Message System Open.");
    return 1;
}

int Write_Error(const char* string) {
    if (!fp_error) return 0;
    // Out at once: a run killed or aborted later keeps what it got to.
    // Messages come at start-up and shutdown only, never per frame.
    std::fprintf(fp_error, "%s", string);
    std::fflush(fp_error);
    return 1;
}

int Close_Error(void) {
    if (!fp_error) return 0;
    Write_Error("\nError Message System Closed.\n");
    std::fclose(fp_error);
    fp_error = nullptr;
    return 1;
}
