// An output file that appears whole or not at all. Where the file system
// allows, it is written as a file without a name (O_TMPFILE) beside the
// target and given the target's name on commit, so that no signal, crash
// or power cut leaves half a file under any name; elsewhere it is written
// under a short temporary name and renamed over the target; the writer
// holds a lock on it meanwhile, and a temporary file whose lock is free (its
// writer was killed) is removed when the next output is made in its folder.
// A target that exists and is not a regular file (a pipe, a terminal,
// /dev/null) is written through instead, and so is a name for one of our
// descriptors (/dev/stdout, /dev/stderr, /dev/fd/N), as "-" is: at the
// descriptor's offset, appending where it appends. Any other symbolic link is followed
// and what it points at is replaced; a replaced file keeps its permissions.
#ifndef FLYOVER_MEDIA_ATOMIC_FILE_H
#define FLYOVER_MEDIA_ATOMIC_FILE_H

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace media {

// What the name "-" stands for.
enum class Dash { file, standard_output, standard_input };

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

    // From now on replace() takes only a name where no file is: when the
    // name is taken, it tries `next(taken)` instead, until that gives ""
    // ("File exists"). path() then says the name the file got. For names
    // in the target's own directory.
    void never_replace(std::function<std::string(const std::string& taken)> next);

    // The reason of the last failure, e.g. "Permission denied".
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // Written straight to the target (standard output or not a regular file).
    bool writes_through() const { return through_; }

private:
    bool open(Dash dash);
    bool write_through(int fd);
    bool open_temporary(const struct stat* existing);
    bool open_stream(int fd);
    bool link_unnamed_over_target();
    bool rename_temporary_over_target();
    bool take_new_name();
    bool fail(int error_number);  // false
    void release_lock();

    std::string path_;
    std::string temp_path_;    // a named temporary file, until it is renamed
    int unnamed_fd_ = -1;      // the file without a name, until it gets one
    int lock_fd_ = -1;         // holds the temporary name's lock until it is renamed or removed
    std::string target_path_;  // what the rename replaces
    std::FILE* stream_ = nullptr;
    bool through_ = false;
    bool closed_ = false;
    std::function<std::string(const std::string&)> next_name_;  // set: never replace
    std::string error_;
};

// Whether two output or input names reach the same file: the same name,
// "-" and a name for descriptor 1 (for Dash::standard_output) or 0 (for
// Dash::standard_input), one descriptor under two names, or one file under
// two names. Character devices (/dev/null, a terminal) reached by
// different names or descriptors take any number of outputs.
bool same_file(const std::string& a, const std::string& b, Dash dash);

// Names, by the file each reaches (as same_file compares them): each name
// is looked up once, so a set of many names is compared in n log n.
class FileSet {
public:
    // The index of an earlier name reaching the same file, or -1; the name
    // is added either way.
    int add(const std::string& path, Dash dash);
    // Whether a name reaches a file of the set.
    bool contains(const std::string& path, Dash dash) const;

private:
    int find(const std::vector<std::string>& keys) const;

    std::map<std::string, int> index_;  // every key of every name
    int count_ = 0;
};

// A file as a command line names it: "--trace t.txt", "the height map h.bmp".
struct NamedFile {
    std::string what;
    std::string path;
    Dash dash = Dash::file;  // for inputs: Dash::standard_input when "-" is standard input
};

// Two outputs, or an output and an input, that reach the same file (an
// output "-" is standard output): "A and B name the same file"; "" when
// there are none.
std::string colliding_files(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs);

// Removes every temporary file not yet committed or discarded. Safe in a
// signal handler.
void remove_temporary_files() noexcept;

// For a process that ends on SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE:
// its temporary files go first, then the signal acts as usual.
void remove_temporary_files_on_signals();

// For tests of the fallback: outputs use named temporary files even where
// unnamed ones are possible.
void use_named_temporary_files(bool named);

}  // namespace media

#endif
