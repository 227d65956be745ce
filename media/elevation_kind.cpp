#include "media/elevation_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>

namespace media {

namespace {

std::string lowercase_extension(const std::string& name) {
    std::string extension = std::filesystem::path(name).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool opens_with(std::span<const std::uint8_t> d, std::initializer_list<std::uint8_t> signature) {
    return d.size() >= signature.size() && std::equal(signature.begin(), signature.end(), d.begin());
}

// The signatures of the ordinary image formats: a file that opens with one
// is an image whatever its name or size. (An SRTM tile opening so would
// start at a height no place on Earth has, or, for JPEG's, at exactly -40 m
// beside a cell below sea level.)
bool has_image_signature(std::span<const std::uint8_t> d, bool gif) {
    return opens_with(d, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}) || opens_with(d, {0xFF, 0xD8, 0xFF}) ||
           opens_with(d, {'B', 'M'}) || (gif && opens_with(d, {'G', 'I', 'F', '8'}));
}

// What a file is told by its first bytes, its length and its name.
bool looks_like_elevation(const std::string& name, std::span<const std::uint8_t> head, std::uint64_t size) {
    if (is_tiff(head)) return true;
    if (has_image_signature(head, true)) return false;
    return hgt_side(size) != 0 || ends_with_hgt(name);
}

// A regular file's first bytes and length; false for anything else (a
// pipe, which can be read only once; a device; a missing file).
struct Head {
    std::uint8_t bytes[8] = {};
    std::size_t got = 0;
    std::uint64_t size = 0;
    std::span<const std::uint8_t> span() const { return {bytes, got}; }
};

bool read_head(const std::string& path, Head& head) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const ssize_t got = regular ? pread(fd, head.bytes, sizeof head.bytes, 0) : 0;
    ::close(fd);
    head.got = got > 0 ? std::size_t(got) : 0;
    head.size = regular ? std::uint64_t(info.st_size) : 0;
    return regular;
}

}  // namespace

bool is_tiff(std::span<const std::uint8_t> d) {
    return d.size() >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
                             (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43)));
}

int hgt_side(std::uint64_t bytes) {
    for (const int s : {1201, 3601})
        if (bytes == std::uint64_t(s) * std::uint64_t(s) * 2) return s;
    return 0;
}

bool ends_with_hgt(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".hgt";
}

bool is_elevation(const std::string& name, std::span<const std::uint8_t> data) {
    return looks_like_elevation(name, data, data.size());
}

bool is_elevation_file(const std::string& path) {
    Head head;
    if (!read_head(path, head)) return ends_with_hgt(path);
    return looks_like_elevation(path, head.span(), head.size);
}

bool is_image_file(const std::string& path) {
    Head head;
    if (!read_head(path, head) || is_tiff(head.span())) return false;
    if (has_image_signature(head.span(), false)) return true;
    const std::string extension = lowercase_extension(path);
    return extension == ".tga" || extension == ".pnm" || extension == ".ppm" || extension == ".pgm";
}

}  // namespace media
