// A PNG file's width and height, from its header.
#ifndef FLYOVER_TESTS_DESKTOP_PNG_SIZE_H
#define FLYOVER_TESTS_DESKTOP_PNG_SIZE_H

#include <cstdint>
#include <filesystem>
#include <utility>

#include "../support/bmp.h"

namespace testing_support {

// {0, 0} when the file is not a PNG.
inline std::pair<int, int> png_size(const std::filesystem::path& path) {
    const std::string d = read_file(path);
    if (d.size() < 24 || d.compare(1, 3, "PNG") != 0) return {0, 0};
    const auto be = [&](std::size_t at) {
        return int((unsigned(std::uint8_t(d[at])) << 24) | (unsigned(std::uint8_t(d[at + 1])) << 16) |
                   (unsigned(std::uint8_t(d[at + 2])) << 8) | unsigned(std::uint8_t(d[at + 3])));
    };
    return {be(16), be(20)};
}

}  // namespace testing_support

#endif
