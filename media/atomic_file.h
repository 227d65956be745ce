// An output file that appears whole or not at all: written under a short
// temporary name beside the target and renamed over it on commit. A target
// that exists and is not a regular file (a pipe, a terminal, /dev/null) is
// written through instead; a symbolic link is followed and what it points
// at is replaced; a replaced file keeps its permissions.
#ifndef FLYOVER_MEDIA_ATOMIC_FILE_H
#define FLYOVER_MEDIA_ATOMIC_FILE_H

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace media {

// Whether the name "-" stands for standard output.
enum class Dash { file, standard_output };

class AtomicFile {
public:
    // Opens now, so that an output that cannot be written is known before
    // any work. Opening a pipe waits for its reader; a signal ends the wait.
    explicit AtomicFile(std::string path, Dash dash = Dash::file);
    ~AtomicFile();  // discards what was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Null when the file could not be opened; see error().
    std::FILE* stream() const { return stream_; }
    // Flushes and closes; false with the reason when a write failed. The
    // target is not touched yet.
    bool close();
    // Moves the closed file over its target. False (nothing left behind)
    // on failure.
    bool replace();
    // close() and replace().
    bool commit() { return close() && replace(); }
    // Drops the temporary file; a written-through target keeps what it got.
    void discard();

    // The reason of the last failure, e.g. "Permission denied".
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // Written straight to the target (standard output or not a regular file).
    bool writes_through() const { return temp_path_.empty(); }

private:
    bool open(Dash dash);
    bool write_through(int fd);
    bool open_temporary(const struct stat* existing);
    bool fail(int error_number);  // false

    std::string path_;
    std::string temp_path_;    // empty when writing through
    std::string target_path_;  // what the rename replaces
    std::FILE* stream_ = nullptr;
    bool closed_ = false;
    std::string error_;
};

// Whether two output or input names reach the same file: the same name,
// both "-" for standard output, or one file under two names. Character
// devices (/dev/null, a terminal) take any number of outputs.
bool same_file(const std::string& a, const std::string& b, Dash dash);

// A file as a command line names it: "--trace t.txt", "the height map h.bmp".
struct NamedFile {
    std::string what;
    std::string path;
};

// Two outputs, or an output and an input, that reach the same file (an
// output "-" is standard output, no input): "A and B name the same file";
// "" when there are none.
std::string colliding_files(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs);

// Removes every temporary file not yet committed or discarded. Safe in a
// signal handler.
void remove_temporary_files() noexcept;

// For a process that ends on SIGINT, SIGTERM, SIGHUP or SIGPIPE: its
// temporary files go first, then the signal acts as usual.
void remove_temporary_files_on_signals();

}  // namespace media

#endif
