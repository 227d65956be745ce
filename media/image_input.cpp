#include "media/image_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

// The project's one copy of stb_image. Its buffers start zeroed, so a file
// cut short decodes to black rather than to whatever the heap held.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
#include <stb/stb_image.h>

namespace media {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

std::string unreadable(const std::string& name, const std::string& reason) {
    return name + ": not a readable image (" + reason + ")";
}

bool is_binary_pnm(std::span<const std::uint8_t> data) {
    return data.size() >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6');
}

// Calls f(pixel index, first sample of the pixel) for every pixel.
template <typename F>
void each_pixel(const Image& image, F f) {
    std::visit(
        [&](const auto& samples) {
            const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
            const std::size_t step = std::size_t(image.channels);
            for (std::size_t i = 0; i < count; ++i) f(i, samples.data() + i * step);
        },
        image.samples);
}

}  // namespace

std::string read_input_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return path + ": cannot open: " + std::strerror(errno);
    // A regular file too large is turned down before any of it is read; the
    // loop below holds anything else (a pipe) to the same limit.
    const auto too_large = [&] {
        return path + ": too large to read (more than " + std::to_string(kMaxImageFileBytes >> 20) + " MiB)";
    };
    struct stat info {};
    if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<unsigned long long>(info.st_size) > kMaxImageFileBytes)
        return too_large();
    bytes.clear();
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        if (bytes.size() + got > kMaxImageFileBytes) return too_large();
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    if (std::ferror(file.get())) return path + ": cannot read: " + std::strerror(errno);
    return {};
}

bool jpeg_tables_fit(std::span<const std::uint8_t> data) {
    // stb_image takes a file for a JPEG only when it opens with FF (fill
    // bytes, then the D8 of the start marker); other formats' compressed
    // data holds FF C4 by chance and must not be turned down for it.
    const std::size_t size = data.size();
    if (size == 0 || data[0] != 0xFF) return true;
    // Every FF C4 (DHT) is checked wherever it stands, so no reading of the
    // marker stream can slip past. Past the end the decoder reads zeros; so
    // does this check.
    const auto byte = [&](std::size_t i) -> long { return i < size ? data[i] : 0; };
    for (std::size_t at = 0; at + 4 <= size; ++at) {
        if (data[at] != 0xFF || data[at + 1] != 0xC4) continue;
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

bool pnm_header_numbers_fit(std::span<const std::uint8_t> data) {
    if (!is_binary_pnm(data)) return true;
    const std::size_t size = data.size();
    // stb_image's own reading: white space and # comments between the numbers.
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

bool png_chunks_fit(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::size_t size = data.size();
    if (size < 8 || !std::equal(kSignature, kSignature + 8, data.begin())) return true;
    // stb_image makes room for a data chunk's declared length before reading
    // it, so a length past the end of the file would be allocated, not read.
    for (std::size_t at = 8; at + 8 <= size;) {
        const std::uint32_t length = (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
                                     (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
        if (length > size - at - 8) return false;
        if (std::equal(data.begin() + std::ptrdiff_t(at + 4), data.begin() + std::ptrdiff_t(at + 8), "IEND")) break;
        at += 12 + std::size_t{length};
    }
    return true;
}

std::string decode_image(const std::string& name, std::span<const std::uint8_t> data, Image& image) {
    if (data.empty()) return unreadable(name, "empty file");
    if (data.size() > kMaxImageFileBytes)
        return name + ": too large to read (more than " + std::to_string(kMaxImageFileBytes >> 20) + " MiB)";
    if (!jpeg_tables_fit(data)) return unreadable(name, "a JPEG Huffman table with more than 256 codes");
    if (!pnm_header_numbers_fit(data)) return unreadable(name, "a PNM header number of more than nine digits");
    if (!png_chunks_fit(data)) return unreadable(name, "a PNG chunk longer than the file");

    const int length = static_cast<int>(data.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data.data(), length, &width, &height, &channels))
        return unreadable(name, stbi_failure_reason());
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width < 1 || height < 1) return unreadable(name, "it is " + size);
    if (width > kMaxImageSide || height > kMaxImageSide)
        return name + ": " + size + " is too large (at most " + std::to_string(kMaxImageSide) + " pixels a side)";
    if (static_cast<long long>(width) * height > kMaxImagePixels)
        return name + ": " + size + " is too large (at most " + std::to_string(kMaxImagePixels) + " pixels)";

    // Always the file's own channels: stb_image's conversion of a 16-bit
    // PNM to other channels runs its 8-bit code and reads past the array.
    int w = 0, h = 0, c = 0;
    Image out;
    if (stbi_is_16_bit_from_memory(data.data(), length)) {
        std::unique_ptr<stbi_us, StbFree> pixels(stbi_load_16_from_memory(data.data(), length, &w, &h, &c, 0));
        if (!pixels) return unreadable(name, stbi_failure_reason());
        if (w != width || h != height || c < 1 || c > 4) return unreadable(name, "its pixels differ from its header");
        const std::size_t count = std::size_t(w) * std::size_t(h) * std::size_t(c);
        std::vector<std::uint16_t> samples(pixels.get(), pixels.get() + count);
        // stb_image hands on a PNM's samples in the file's byte order,
        // which is most significant byte first.
        if (is_binary_pnm(data)) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(pixels.get());
            for (std::size_t i = 0; i < count; ++i)
                samples[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        }
        out.samples = std::move(samples);
    } else {
        std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(data.data(), length, &w, &h, &c, 0));
        if (!pixels) return unreadable(name, stbi_failure_reason());
        if (w != width || h != height || c < 1 || c > 4) return unreadable(name, "its pixels differ from its header");
        const std::size_t count = std::size_t(w) * std::size_t(h) * std::size_t(c);
        out.samples = std::vector<std::uint8_t>(pixels.get(), pixels.get() + count);
    }
    out.width = w;
    out.height = h;
    out.channels = c;
    image = std::move(out);
    return {};
}

std::string read_image(const std::string& path, Image& image) {
    std::vector<std::uint8_t> bytes;
    if (auto error = read_input_file(path, bytes); !error.empty()) return error;
    return decode_image(path, bytes, image);
}

std::vector<std::uint16_t> luminance(const Image& image) {
    std::vector<std::uint16_t> out(std::size_t(image.width) * std::size_t(image.height));
    const bool colour = image.channels >= 3;
    each_pixel(image, [&](std::size_t i, const auto* p) {
        // The weights stb_image uses for its own colour to grey conversion.
        out[i] = colour ? static_cast<std::uint16_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8) : p[0];
    });
    return out;
}

std::vector<std::uint8_t> opaque_rgba(const Image& image) {
    std::vector<std::uint8_t> out(std::size_t(image.width) * std::size_t(image.height) * 4);
    const bool colour = image.channels >= 3;
    const int shift = image.bits() - 8;
    each_pixel(image, [&](std::size_t i, const auto* p) {
        std::uint8_t* q = out.data() + i * 4;
        q[0] = static_cast<std::uint8_t>(p[0] >> shift);
        q[1] = static_cast<std::uint8_t>(p[colour ? 1 : 0] >> shift);
        q[2] = static_cast<std::uint8_t>(p[colour ? 2 : 0] >> shift);
        q[3] = 255;
    });
    return out;
}

}  // namespace media
