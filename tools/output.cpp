#include "tools/output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "media/atomic_file.h"
#include "media/bmp.h"

namespace maps_tool {

namespace {

// An exclusive lock on the folders that hold a pair's files, the same
// folder once; taken in one order, so that two runs never wait on each other
// in a circle.
class PairLock {
public:
    explicit PairLock(const std::vector<std::string>& paths) {
        std::vector<int> folders;
        for (const std::string& path : paths) {
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) folders.push_back(fd);
        }
        const auto key = [](int fd) {
            struct stat info {};
            fstat(fd, &info);
            return std::pair{info.st_dev, info.st_ino};
        };
        std::sort(folders.begin(), folders.end(), [&](int x, int y) { return key(x) < key(y); });
        for (const int fd : folders) {
            if (!fds_.empty() && key(fds_.back()) == key(fd)) {
                ::close(fd);
                continue;
            }
            // A folder that cannot be locked (a file system without locks)
            // is replaced in unlocked, as before.
            while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            fds_.push_back(fd);
        }
    }
    ~PairLock() {
        for (const int fd : fds_) ::close(fd);  // closing releases the lock
    }
    PairLock(const PairLock&) = delete;
    PairLock& operator=(const PairLock&) = delete;

private:
    std::vector<int> fds_;
};

// Writes the image's file; the reason a write failed ("No space left on
// device"), said where it happens, as the stream keeps only that one did.
std::string write_bmp(const media::AtomicFile& file, const media::IndexedImage& image) {
    const auto bytes = media::encode_indexed_bmp(image);
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) == bytes.size()) return {};
    return errno != 0 ? std::strerror(errno) : "a write failed";
}

}  // namespace

std::string write_map_pair(const OutputPair& out, const media::IndexedImage& height, const media::IndexedImage& color) {
    if (media::same_file(out.height, out.color, media::Dash::file))
        return out.height + " is named for both the height map and the colour map";

    // Both files are written and closed before either replaces its target,
    // so a failure leaves both targets as they were.
    media::AtomicFile height_file(out.height), color_file(out.color);
    if (!height_file.stream()) return "cannot write " + out.height + ": " + height_file.error();
    if (!color_file.stream()) return "cannot write " + out.color + ": " + color_file.error();
    if (auto error = write_bmp(height_file, height); !error.empty()) return "cannot write " + out.height + ": " + error;
    if (auto error = write_bmp(color_file, color); !error.empty()) return "cannot write " + out.color + ": " + error;
    if (!height_file.close()) return "cannot write " + out.height + ": " + height_file.error();
    if (!color_file.close()) return "cannot write " + out.color + ": " + color_file.error();
    // Two runs writing one pair replace it one after the other, so that it
    // ends as one run's pair and never as a mix of two.
    std::vector<std::string> replaced;
    for (const media::AtomicFile* file : {&height_file, &color_file})
        if (!file->writes_through()) replaced.push_back(file->path());
    const PairLock lock(replaced);
    if (!height_file.replace()) return "cannot write " + out.height + ": " + height_file.error();
    if (!color_file.replace()) return "cannot write " + out.color + ": " + color_file.error();
    return {};
}

}  // namespace maps_tool
