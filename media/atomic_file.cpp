#include "media/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace media {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    std::string pattern = path_ + ".tmpXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    temp_path_ = name.data();
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        error_ = std::strerror(errno);
        close(fd);
        std::remove(temp_path_.c_str());
        temp_path_.clear();
    }
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temp_path_.empty()) {
        std::remove(temp_path_.c_str());
        temp_path_.clear();
    }
}

bool AtomicFile::commit() {
    if (!stream_) return false;
    const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const int saved = errno;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed) {
        error_ = std::strerror(written ? errno : saved);
        discard();
        return false;
    }
    // mkstemp makes the file 0600; give it the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    (void)chmod(temp_path_.c_str(), 0666 & ~mask);
    if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
        error_ = std::strerror(errno);
        discard();
        return false;
    }
    temp_path_.clear();
    return true;
}

}  // namespace media
