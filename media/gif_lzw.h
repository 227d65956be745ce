// The LZW compression of GIF image data, 8-bit pixels (minimum code size
// 8), made for speed: the string table is a small open-addressed hash of
// 32-bit words (string and code in one), 32 KiB, which stays in the first
// level cache. The codes it sends and when it widens them and clears the
// table follow giflib's encoder, so the data is the same as giflib's.
#ifndef FLYOVER_MEDIA_GIF_LZW_H
#define FLYOVER_MEDIA_GIF_LZW_H

#include <cstdint>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace media {

class GifLzw {
public:
    GifLzw();

    // The image's data sub-blocks (each a length byte of 1..255 and its
    // bytes), from the first clear code to the end code; without the code
    // size byte before them and the empty block after them. `out` is
    // replaced; `pixels` must not be empty.
    void compress(std::span<const std::uint8_t> pixels, std::vector<std::uint8_t>& out);

private:
    // Slots hold (prefix << 8 | pixel) << 12 | code; 0 is an empty slot (no
    // string has prefix 0 and pixel 0 with code 0). At most 3838 strings in
    // 8192 slots: probes stay short.
    static constexpr std::size_t kSlots = 8192;
    std::unique_ptr<std::uint32_t[]> table_;
};

}  // namespace media

#endif
