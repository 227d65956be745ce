// Image input as the map converter reads it: stb_image decoding from
// memory behind a size check made on the header alone. Must never crash,
// leak or read outside; every image it returns has the size its header gave.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

namespace {

// Keeps the reads of every pixel byte from being optimised away.
volatile unsigned touched_sum;

// The converter's limits: a side of at most 16384 pixels and at most
// 2^24 pixels in all, checked before any pixel is decoded.
constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 1LL << 24;

// stb_image (Debian's 2.27) trusts a JPEG Huffman table's 16 code counts:
// counts adding up to more than 256 write past its 257-byte size list and
// its 256 values. Every FF C4 (DHT) in the file is checked, wherever it
// stands, so no reading of the marker stream can slip past the check.
bool Jpeg_Tables_Fit(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at + 4 <= size; ++at) {
        if (data[at] != 0xFF || data[at + 1] != 0xC4) continue;
        // Past the end the decoder reads zeros; so does this check.
        const auto byte = [&](std::size_t i) -> long { return i < size ? data[i] : 0; };
        long left = ((byte(at + 2) << 8) | byte(at + 3)) - 2;
        std::size_t p = at + 4;
        while (left > 0 && p < size) {
            long n = 0;
            for (std::size_t i = 1; i <= 16; ++i) n += byte(p + i);
            if (n > 256) return false;
            p += 17 + std::size_t(n);
            left -= 17 + n;
        }
    }
    return true;
}

// stb_image reads a PNM header's width, height and maximum value into an
// int without a bound: ten digits overflow it. Its own reading is followed
// here (white space and # comments between the numbers) and a number of
// more than nine digits turns the file down.
bool Pnm_Header_Numbers_Fit(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return true;
    const auto space = [](std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t at = 2;
    for (int number = 0; number < 3 && at < size; ++number) {
        while (at < size && (space(data[at]) || data[at] == '#')) {
            while (at < size && space(data[at])) ++at;
            if (at < size && data[at] == '#')
                while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
        }
        std::size_t digits = 0;
        while (at < size && data[at] >= '0' && data[at] <= '9') ++at, ++digits;
        if (digits > 9) return false;
        if (digits == 0) break;
    }
    return true;
}

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "image fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    const int length = static_cast<int>(size);
    if (!Jpeg_Tables_Fit(data, size) || !Pnm_Header_Numbers_Fit(data, size)) return 0;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &channels)) return 0;
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || static_cast<long long>(w) * h > kMaxPixels) return 0;

    // Decoded in the file's own channels: stb_image's own channel conversion
    // runs its 8-bit code over 16-bit PNM samples and reads past the array.
    int lw = 0, lh = 0, lc = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, length, &lw, &lh, &lc, 0);
    if (!pixels) {
        Require(stbi_failure_reason() != nullptr, "a failed decode without a reason");
        return 0;
    }
    Require(lw == w && lh == h && lc == channels, "the decoded image differs from its header");
    Require(lc >= 1 && lc <= 4, "a channel count outside 1 to 4");
    // Grey, grey + alpha, RGB or RGBA to RGB, as the colour map wants it;
    // every pixel byte is read, so the sanitizer sees the array's bounds.
    const std::size_t count = std::size_t(lw) * std::size_t(lh);
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const stbi_uc* p = pixels + i * std::size_t(lc);
        const unsigned r = p[0], g = lc >= 3 ? p[1] : p[0], b = lc >= 3 ? p[2] : p[0];
        const unsigned alpha = (lc == 2 || lc == 4) ? p[lc - 1] : 255;
        sum += (r * 3 + g * 5 + b) * alpha;
    }
    touched_sum = sum;
    stbi_image_free(pixels);
    return 0;
}
