// An output file that appears whole or not at all: written under a
// temporary name beside the target and renamed over it on commit.
#ifndef FLYOVER_MEDIA_ATOMIC_FILE_H
#define FLYOVER_MEDIA_ATOMIC_FILE_H

#include <cstdio>
#include <string>

namespace media {

class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Null when the temporary file could not be created; see error().
    std::FILE* stream() const { return stream_; }
    // Flushes, closes and renames. False (and nothing left behind) on failure.
    bool commit();
    // The reason of the last failure, e.g. "Permission denied".
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void discard();

    std::string path_;
    std::string temp_path_;
    std::FILE* stream_ = nullptr;
    std::string error_;
};

}  // namespace media

#endif
