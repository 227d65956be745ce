#include "media/image_input.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <jpeglib.h>
// After jpeglib.h, which it needs: the codes of libjpeg's messages.
#include <jerror.h>
#include <memory>
#include <png.h>
#include <string_view>
#include <sys/stat.h>

// The project's one copy of stb_image, for the formats without a decoder
// library of their own: BMP, TGA and binary PNM. Its buffers start zeroed,
// so a file cut short decodes to black rather than to whatever the heap held.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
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

// A pixel's grey in its own units: grey as it is, colour by the weights
// stb_image uses for its own colour to grey conversion.
template <typename Sample>
int grey_of(const Sample* p, bool colour) {
    return colour ? (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8 : p[0];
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

namespace {

// The rest of an open file, from where it stands.
std::string read_rest(const std::string& path, std::FILE* file, std::vector<std::uint8_t>& bytes) {
    // A regular file too large is turned down before any of it is read; the
    // loop below holds anything else (a pipe) to the same limit.
    const auto too_large = [&] {
        return path + ": too large to read (more than " + std::to_string(kMaxImageFileBytes >> 20) + " MiB)";
    };
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<unsigned long long>(info.st_size) > kMaxImageFileBytes)
        return too_large();
    bytes.clear();
    // A regular file's length is known: one allocation, not a series of
    // doublings that hold two copies at once.
    if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (bytes.size() + got > kMaxImageFileBytes) return too_large();
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    if (std::ferror(file)) return path + ": cannot read: " + std::strerror(errno);
    return {};
}

}  // namespace

std::string read_input_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return path + ": cannot open: " + std::strerror(errno);
    return read_rest(path, file.get(), bytes);
}

std::string read_standard_input(const std::string& name, std::vector<std::uint8_t>& bytes) {
    return read_rest(name, stdin, bytes);
}

namespace {

// A binary PNM's header as stb_image reads it: white space and # comments
// between the numbers, and one character after the last.
struct PnmHeader {
    bool numbers_fit = true;    // none of more than nine digits
    long long numbers[3] = {};  // width, height, maximum value
    int count = 0;              // of the numbers read
    std::size_t pixels_at = 0;  // where the pixels begin
};

PnmHeader pnm_header(std::span<const std::uint8_t> data) {
    PnmHeader header;
    const std::size_t size = data.size();
    const auto space = [](std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t at = 2;
    for (int number = 0; number < 3 && at < size; ++number) {
        while (at < size && (space(data[at]) || data[at] == '#')) {
            while (at < size && space(data[at])) ++at;
            if (at < size && data[at] == '#')
                while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
        }
        std::size_t digits = 0;
        long long value = 0;
        while (at < size && data[at] >= '0' && data[at] <= '9') {
            if (digits < 18) value = value * 10 + (data[at] - '0');
            ++at, ++digits;
        }
        if (digits > 9) header.numbers_fit = false;
        if (digits == 0) break;
        header.numbers[header.count++] = value;
    }
    header.pixels_at = at + 1;
    return header;
}

}  // namespace

bool pnm_header_numbers_fit(std::span<const std::uint8_t> data) {
    return !is_binary_pnm(data) || pnm_header(data).numbers_fit;
}

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool starts_with(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

bool starts_with(std::span<const std::uint8_t> data, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return data.size() >= n && std::memcmp(data.data(), prefix, n) == 0;
}

// The one refusal of a size, for every decoder.
std::string size_refusal(const std::string& name, long long width, long long height, long long max_pixels) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width < 1 || height < 1) return unreadable(name, "it is " + size);
    if (width > kMaxImageSide || height > kMaxImageSide)
        return name + ": " + size + " is too large (at most " + std::to_string(kMaxImageSide) + " pixels a side)";
    if (width * height > max_pixels)
        return name + ": " + size + " is too large (at most " + std::to_string(max_pixels) + " pixels)";
    return {};
}

// Formats recognised by their signatures that are not read, with what to do.
const char* unread_format(std::span<const std::uint8_t> data) {
    if (starts_with(data, "GIF8")) return "GIF";
    if (starts_with(data, "8BPS")) return "Photoshop";
    if (starts_with(data, "#?RADIANCE") || starts_with(data, "#?RGBE")) return "Radiance HDR";
    if (starts_with(data, "II*") || starts_with(data, "MM\0*")) return "TIFF";
    if (starts_with(data, "RIFF") && data.size() >= 12 && std::memcmp(data.data() + 8, "WEBP", 4) == 0) return "WebP";
    return nullptr;
}

// Where a decoder reads from: bytes in memory, or a file read as it goes.
struct Source {
    std::span<const std::uint8_t> data;
    std::FILE* file = nullptr;
};

// What a decoder hands its rows to, row 0 first.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The image's size and kind, before any row; a reason stops the decoding.
    virtual std::string begin(int width, int height, int channels, int bits) = 0;
    // Row y: width x channels samples, 8-bit ones as 0..255.
    virtual void row(int y, std::span<const std::uint16_t> samples) = 0;
};

// The samples of one row, widened to 16 bits; 16-bit ones in the host's order.
void widen(const std::uint8_t* from, bool wide, std::vector<std::uint16_t>& into) {
    if (!wide) {
        std::copy(from, from + into.size(), into.begin());
        return;
    }
    std::memcpy(into.data(), from, into.size() * 2);
}

// libpng and libjpeg report errors by a call that must not return: both
// jump back to the decoder's setjmp, so the decoders keep every object with
// a destructor outside the frames that the jump crosses, and what changes
// after the setjmp on the heap.
struct PngState {
    Source source;
    std::size_t at = 0;
    std::string error;
    std::vector<std::uint8_t> pixels;  // the rows read so far
    std::vector<std::uint8_t*> rows;
    std::vector<std::uint16_t> samples;
};

// What a decoder says of a file that ends before its image does.
constexpr const char* kEndsEarly = "truncated: the file ends before its image does";

void png_read_bytes(png_structp png, png_bytep out, std::size_t count) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (state->source.file) {
        if (std::fread(out, 1, count, state->source.file) != count) png_error(png, kEndsEarly);
        return;
    }
    if (count > state->source.data.size() - state->at) png_error(png, kEndsEarly);
    std::memcpy(out, state->source.data.data() + state->at, count);
    state->at += count;
}

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    if (state->error.empty()) state->error = message;
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// An interlaced PNG comes whole; it is held to this many bytes of pixels.
constexpr std::size_t kMaxWholeImageBytes = std::size_t{64} << 20;

std::string decode_png(const std::string& name, Source source, long long max_pixels, RowSink& sink) {
    const auto state = std::make_unique<PngState>();
    state->source = source;
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), png_fail, png_ignore_warning);
    if (!reader.png) return unreadable(name, "out of memory");
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return unreadable(name, "out of memory");
    const auto refusal = std::make_unique<std::string>();
    png_structp png = reader.png;
    png_infop info = reader.info;
    if (setjmp(png_jmpbuf(png)))
        return state->error == kEndsEarly ? name + ": " + kEndsEarly : unreadable(name, state->error);
    png_set_read_fn(png, state.get(), png_read_bytes);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, 16u << 20);  // text, ICC profiles: nothing a map needs is larger
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    *refusal = size_refusal(name, width, height, max_pixels);
    if (!refusal->empty()) return *refusal;
    const int colour = png_get_color_type(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (png_get_bit_depth(png, info) == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const bool wide = png_get_bit_depth(png, info) == 16;
    if (channels < 1 || channels > 4) png_error(png, "an unexpected number of channels");
    const std::size_t row_samples = std::size_t(width) * std::size_t(channels);
    const std::size_t row_bytes = row_samples * (wide ? 2 : 1);
    if (png_get_rowbytes(png, info) != row_bytes) png_error(png, "rows of an unexpected size");
    // Passes fill every row several times, so an interlaced image is held whole.
    const std::size_t held_rows = passes > 1 ? height : 1;
    if (held_rows * row_bytes > kMaxWholeImageBytes)
        return unreadable(name, "an interlaced PNG of more than " + std::to_string(kMaxWholeImageBytes >> 20) +
                                    " MiB of pixels; save it without interlacing");
    *refusal = sink.begin(int(width), int(height), channels, wide ? 16 : 8);
    if (!refusal->empty()) return *refusal;
    state->pixels.assign(held_rows * row_bytes, 0);
    state->samples.resize(row_samples);
    if (passes > 1) {
        state->rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->pixels.data() + row_bytes * y;
        png_read_image(png, state->rows.data());
        for (png_uint_32 y = 0; y < height; ++y) {
            widen(state->rows[y], wide, state->samples);
            sink.row(int(y), state->samples);
        }
        return {};
    }
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, state->pixels.data(), nullptr);
        widen(state->pixels.data(), wide, state->samples);
        sink.row(int(y), state->samples);
    }
    return {};
}

struct JpegError {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    if (!error->message[0]) (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// libjpeg warns of a file that ends early and decodes the rest as grey: a
// truncated file, not an image. Its other warnings are not the user's
// concern.
void jpeg_stop_at_end_of_file(j_common_ptr info, int level) {
    if (level != -1 || info->err->msg_code != JWRN_JPEG_EOF) return;
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(error->message, sizeof error->message, "%s", kEndsEarly);
    std::longjmp(error->jump, 1);
}

// A progressive file of endless scans would decode for ever; real ones have
// a dozen.
constexpr int kMaxJpegScans = 500;

void jpeg_limit_scans(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->is_decompressor && decompress->input_scan_number > kMaxJpegScans) {
        auto* error = reinterpret_cast<JpegError*>(info->err);
        std::snprintf(error->message, sizeof error->message, "more than %d scans", kMaxJpegScans);
        std::longjmp(error->jump, 1);
    }
}

struct JpegReader {
    jpeg_decompress_struct info{};
    jpeg_progress_mgr progress{};
    JpegError error;
    bool created = false;
    std::string refusal;
    std::vector<std::uint8_t> row;
    std::vector<std::uint16_t> samples;
    ~JpegReader() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// libjpeg keeps a progressive file's coefficients whole: this bounds them.
constexpr long kMaxJpegMemory = 64L << 20;

std::string decode_jpeg(const std::string& name, Source source, long long max_pixels, RowSink& sink) {
    const auto reader = std::make_unique<JpegReader>();
    jpeg_decompress_struct* const info = &reader->info;
    info->err = jpeg_std_error(&reader->error.manager);
    reader->error.manager.error_exit = jpeg_fail;
    reader->error.manager.emit_message = jpeg_stop_at_end_of_file;
    if (setjmp(reader->error.jump))
        return reader->error.message == std::string_view(kEndsEarly) ? name + ": " + kEndsEarly
                                                                     : unreadable(name, reader->error.message);
    jpeg_create_decompress(info);
    reader->created = true;
    info->mem->max_memory_to_use = kMaxJpegMemory;
    reader->progress.progress_monitor = jpeg_limit_scans;
    info->progress = &reader->progress;
    if (source.file) jpeg_stdio_src(info, source.file);
    else jpeg_mem_src(info, source.data.data(), static_cast<unsigned long>(source.data.size()));
    jpeg_read_header(info, TRUE);
    reader->refusal = size_refusal(name, info->image_width, info->image_height, max_pixels);
    if (!reader->refusal.empty()) return reader->refusal;
    if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK)
        return unreadable(name, "a CMYK JPEG; save it as RGB");
    info->out_color_space = info->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(info);
    const int channels = info->output_components;
    if (channels != 1 && channels != 3) return unreadable(name, "an unexpected number of channels");
    reader->refusal = sink.begin(int(info->output_width), int(info->output_height), channels, 8);
    if (!reader->refusal.empty()) return reader->refusal;
    reader->row.assign(std::size_t(info->output_width) * std::size_t(channels), 0);
    reader->samples.resize(reader->row.size());
    while (info->output_scanline < info->output_height) {
        const int y = int(info->output_scanline);
        JSAMPROW row = reader->row.data();
        if (jpeg_read_scanlines(info, &row, 1) != 1) return name + ": " + kEndsEarly;
        widen(reader->row.data(), false, reader->samples);
        sink.row(y, reader->samples);
    }
    return {};
}

// Little-endian fields of a header; the caller has checked that they are there.
unsigned little_endian(std::span<const std::uint8_t> d, std::size_t at, int bytes) {
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | d[at + std::size_t(i)];
    return v;
}

std::string bytes_short(std::size_t size, std::uint64_t needed, const char* what) {
    return "truncated: " + std::to_string(size) + " bytes, " + what + " need " + std::to_string(needed);
}

// BMP: the headers, then rows padded to 4 bytes from the pixel offset (the
// last row's padding may be left out).
std::string bmp_truncation(std::span<const std::uint8_t> d) {
    constexpr std::size_t kFileHeader = 14;
    if (d.size() < kFileHeader + 4) return bytes_short(d.size(), kFileHeader + 4, "the headers");
    const std::uint64_t headers = kFileHeader + std::uint64_t{little_endian(d, kFileHeader, 4)};
    const bool core = headers == kFileHeader + 12;  // the old header of 16-bit sizes
    const std::uint64_t fields_end = core ? kFileHeader + 12 : kFileHeader + 16;
    if (d.size() < std::max(headers, fields_end))
        return bytes_short(d.size(), std::max(headers, fields_end), "the headers");
    const std::uint64_t width = core ? little_endian(d, 18, 2) : little_endian(d, 18, 4);
    const auto height = static_cast<std::uint64_t>(
        core ? little_endian(d, 20, 2)
             : std::abs(static_cast<long long>(static_cast<std::int32_t>(little_endian(d, 22, 4)))));
    const std::uint64_t bits = little_endian(d, core ? 24 : 28, 2);
    const std::uint64_t row = (width * bits + 31) / 32 * 4;
    const std::uint64_t pixels_at = std::max<std::uint64_t>(little_endian(d, 10, 4), headers);
    const std::uint64_t needed = pixels_at + (height - 1) * row + (width * bits + 7) / 8;
    return d.size() < needed ? bytes_short(d.size(), needed, "the headers and pixels") : "";
}

// Binary PNM: the header, then the samples, of two bytes when the maximum
// value needs them.
std::string pnm_truncation(std::span<const std::uint8_t> d) {
    const PnmHeader header = pnm_header(d);
    if (header.count < 3) return {};  // stb_image turns it down
    const std::uint64_t channels = d[1] == '6' ? 3 : 1, bytes = header.numbers[2] > 255 ? 2 : 1;
    const std::uint64_t needed =
        header.pixels_at + std::uint64_t(header.numbers[0]) * std::uint64_t(header.numbers[1]) * channels * bytes;
    return d.size() < needed ? bytes_short(d.size(), needed, "the headers and pixels") : "";
}

// TGA: the header, its id, a colour map, then pixels as they are or in
// run-length packets (a packet byte, then one pixel to repeat or pixels
// as they are).
std::string tga_truncation(std::span<const std::uint8_t> d) {
    constexpr std::size_t kHeader = 18;
    if (d.size() < kHeader) return bytes_short(d.size(), kHeader, "the headers");
    const bool mapped = d[1] != 0, packed = d[2] >= 8;
    const std::uint64_t map_at = kHeader + d[0];
    const std::uint64_t map_bytes = mapped ? little_endian(d, 3, 2) + little_endian(d, 5, 2) * ((d[7] + 7u) / 8) : 0;
    const std::uint64_t pixel_bytes = (d[16] + 7u) / 8;
    const std::uint64_t pixels = std::uint64_t{little_endian(d, 12, 2)} * little_endian(d, 14, 2);
    std::uint64_t at = map_at + map_bytes;
    if (!packed) {
        const std::uint64_t needed = at + pixels * pixel_bytes;
        return d.size() < needed ? bytes_short(d.size(), needed, "the headers and pixels") : "";
    }
    for (std::uint64_t done = 0; done < pixels;) {
        if (at >= d.size()) return "truncated: " + std::to_string(d.size()) + " bytes end within the pixels";
        const std::uint8_t packet = d[at++];
        const std::uint64_t count = (packet & 0x7Fu) + 1;
        at += (packet & 0x80u ? 1 : count) * pixel_bytes;
        done += count;
    }
    return d.size() < at ? "truncated: " + std::to_string(d.size()) + " bytes end within the pixels" : "";
}

// Why a file that stb_image decodes (and so is well-formed enough to have a
// size) is cut short of its pixels; "" when it is not.
std::string stb_truncation(std::span<const std::uint8_t> data) {
    if (starts_with(data, "BM")) return bmp_truncation(data);
    if (is_binary_pnm(data)) return pnm_truncation(data);
    return tga_truncation(data);  // the only other format read
}

// `release` is called once the pixels are decoded and the file's bytes are
// no longer needed.
std::string decode_with_stb(
    const std::string& name, std::span<const std::uint8_t> data, long long max_pixels, RowSink& sink,
    const std::function<void()>& release = [] {}) {
    if (!pnm_header_numbers_fit(data)) return unreadable(name, "a PNM header number of more than nine digits");
    const int length = static_cast<int>(data.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data.data(), length, &width, &height, &channels))
        return unreadable(name, std::string(stbi_failure_reason()) + "; PNG, JPEG, BMP, TGA and PNM are read");
    if (auto refusal = size_refusal(name, width, height, max_pixels); !refusal.empty()) return refusal;
    // stb_image decodes what a file lacks as black.
    if (auto cut = stb_truncation(data); !cut.empty()) return name + ": " + cut;
    const bool wide = stbi_is_16_bit_from_memory(data.data(), length);
    // stb_image decodes whole, so these formats are held to a size.
    if (std::size_t(width) * std::size_t(height) * std::size_t(channels) * (wide ? 2 : 1) > kMaxWholeImageBytes)
        return name + ": " + std::to_string(width) + "x" + std::to_string(height) + " is too large (at most " +
               std::to_string(kMaxWholeImageBytes >> 20) + " MiB of pixels in a BMP, TGA or PNM file)";

    // Always the file's own channels: stb_image's conversion of a 16-bit
    // PNM to other channels runs its 8-bit code and reads past the array.
    int w = 0, h = 0, c = 0;
    std::unique_ptr<void, StbFree> pixels(
        wide ? static_cast<void*>(stbi_load_16_from_memory(data.data(), length, &w, &h, &c, 0))
             : static_cast<void*>(stbi_load_from_memory(data.data(), length, &w, &h, &c, 0)));
    if (!pixels) return unreadable(name, stbi_failure_reason());
    if (w != width || h != height || c < 1 || c > 4) return unreadable(name, "its pixels differ from its header");
    // Whether a 16-bit PNM, asked before the bytes go.
    const bool big_endian = wide && is_binary_pnm(data);
    release();
    if (auto refusal = sink.begin(w, h, c, wide ? 16 : 8); !refusal.empty()) return refusal;
    const std::size_t row_samples = std::size_t(w) * std::size_t(c);
    std::vector<std::uint16_t> samples(row_samples);
    // stb_image hands on a PNM's 16-bit samples in the file's byte order,
    // which is most significant byte first.
    for (int y = 0; y < h; ++y) {
        const auto* bytes = static_cast<const std::uint8_t*>(pixels.get()) + row_samples * (wide ? 2 : 1) * y;
        widen(bytes, wide, samples);
        if (big_endian)
            for (std::size_t i = 0; i < row_samples; ++i)
                samples[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        sink.row(y, samples);
    }
    return {};
}

bool is_jpeg(std::span<const std::uint8_t> data) { return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8; }

// `release` as for decode_with_stb.
std::string decode_rows(
    const std::string& name, std::span<const std::uint8_t> data, long long max_pixels, RowSink& sink,
    const std::function<void()>& release = [] {}) {
    if (data.empty()) return unreadable(name, "empty file");
    if (data.size() > kMaxImageFileBytes)
        return name + ": too large to read (more than " + std::to_string(kMaxImageFileBytes >> 20) + " MiB)";
    if (starts_with(data, kPngSignature)) return decode_png(name, {data, nullptr}, max_pixels, sink);
    if (is_jpeg(data)) return decode_jpeg(name, {data, nullptr}, max_pixels, sink);
    if (const char* format = unread_format(data))
        return unreadable(name, std::string("a ") + format + " file; PNG, JPEG, BMP, TGA and PNM are read");
    return decode_with_stb(name, data, max_pixels, sink, release);
}

// PNG and JPEG are read from the file as they decode; the other formats
// are read whole first.
std::string read_rows(const std::string& path, RowSink& sink) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return path + ": cannot open: " + std::strerror(errno);
    // Only a regular file is peeked at and read again; a pipe is read once, whole.
    struct stat info {};
    const bool regular = fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode);
    std::uint8_t head[8] = {};
    const std::size_t got = regular ? std::fread(head, 1, sizeof head, file.get()) : 0;
    const std::span<const std::uint8_t> start(head, got);
    const bool png = starts_with(start, kPngSignature);
    if ((png || is_jpeg(start)) && std::fseek(file.get(), 0, SEEK_SET) == 0) {
        return png ? decode_png(path, {{}, file.get()}, kMaxImagePixels, sink)
                   : decode_jpeg(path, {{}, file.get()}, kMaxImagePixels, sink);
    }
    if (regular && std::fseek(file.get(), 0, SEEK_SET) != 0) return path + ": cannot read: " + std::strerror(errno);
    std::vector<std::uint8_t> bytes;
    if (auto error = read_rest(path, file.get(), bytes); !error.empty()) return error;
    file.reset();
    return decode_rows(path, bytes, kMaxImagePixels, sink, [&] { std::vector<std::uint8_t>().swap(bytes); });
}

// Rows kept whole, in the file's own depth.
class WholeImage : public RowSink {
public:
    explicit WholeImage(Image& image) : image_(image) {}
    std::string begin(int width, int height, int channels, int bits) override {
        image_ = {width, height, channels, {}};
        const std::size_t count = std::size_t(width) * std::size_t(height) * std::size_t(channels);
        if (bits == 16) image_.samples.emplace<std::vector<std::uint16_t>>(count, 0);
        else image_.samples.emplace<std::vector<std::uint8_t>>(count, 0);
        return {};
    }
    void row(int y, std::span<const std::uint16_t> samples) override {
        std::visit(
            [&](auto& all) {
                using Sample = typename std::decay_t<decltype(all)>::value_type;
                std::transform(samples.begin(), samples.end(), all.begin() + std::ptrdiff_t(samples.size()) * y,
                               [](std::uint16_t v) { return static_cast<Sample>(v); });
            },
            image_.samples);
    }

private:
    Image& image_;
};

// Rows as luminance or opaque RGBA, the means of blocks of step x step
// pixels when the image is larger than the grid allows.
class ShrinkingImage : public RowSink {
public:
    ShrinkingImage(ImageView view, ShrunkImage& out) : view_(view), out_(out) {}
    std::string begin(int width, int height, int channels, int bits) override {
        const int side = view_ == ImageView::luminance ? kMaxShrunkGreySide : kMaxShrunkColourSide;
        step_ = (std::max(width, height) + side - 1) / side;
        channels_ = channels;
        shift_ = bits - 8;
        width_ = width;
        height_ = height;
        out_ = {(width + step_ - 1) / step_,
                (height + step_ - 1) / step_,
                view_ == ImageView::luminance ? 1 : 4,
                step_,
                {}};
        out_.samples.assign(std::size_t(out_.width) * std::size_t(out_.height) * std::size_t(out_.channels), 0.0f);
        return {};
    }
    void row(int y, std::span<const std::uint16_t> samples) override {
        float* cells = out_.samples.data() + std::size_t(y / step_) * std::size_t(out_.width) * out_.channels;
        const bool colour = channels_ >= 3;
        for (int x = 0; x < width_; ++x) {
            const std::uint16_t* p = samples.data() + std::size_t(x) * std::size_t(channels_);
            float* cell = cells + std::size_t(x / step_) * std::size_t(out_.channels);
            if (out_.channels == 1) {
                cell[0] += static_cast<float>(grey_of(p, colour));
                continue;
            }
            cell[0] += static_cast<float>(p[0] >> shift_);
            cell[1] += static_cast<float>(p[colour ? 1 : 0] >> shift_);
            cell[2] += static_cast<float>(p[colour ? 2 : 0] >> shift_);
            cell[3] += 255.0f;
        }
        const bool last_of_block = (y + 1) % step_ == 0 || y + 1 == height_;
        if (!last_of_block || step_ == 1) return;
        // The block's pixels, fewer at the right and bottom edges.
        const int rows = y % step_ + 1;
        for (int cx = 0; cx < out_.width; ++cx) {
            const int columns = std::min(step_, width_ - cx * step_);
            const float count = static_cast<float>(rows * columns);
            for (int c = 0; c < out_.channels; ++c) cells[std::size_t(cx) * out_.channels + c] /= count;
        }
    }

private:
    ImageView view_;
    ShrunkImage& out_;
    int step_ = 1, channels_ = 1, shift_ = 0, width_ = 0, height_ = 0;
};

}  // namespace

std::string decode_image(const std::string& name, std::span<const std::uint8_t> data, Image& image,
                         long long max_pixels) {
    Image decoded;
    WholeImage sink(decoded);
    if (auto error = decode_rows(name, data, max_pixels, sink); !error.empty()) return error;
    image = std::move(decoded);
    return {};
}

std::string read_image(const std::string& path, Image& image) {
    Image decoded;
    WholeImage sink(decoded);
    if (auto error = read_rows(path, sink); !error.empty()) return error;
    image = std::move(decoded);
    return {};
}

std::string read_shrunk_image(const std::string& path, ImageView view, ShrunkImage& image) {
    ShrunkImage shrunk;
    ShrinkingImage sink(view, shrunk);
    if (auto error = read_rows(path, sink); !error.empty()) return error;
    image = std::move(shrunk);
    return {};
}

std::vector<std::uint16_t> luminance(const Image& image) {
    std::vector<std::uint16_t> out(std::size_t(image.width) * std::size_t(image.height));
    const bool colour = image.channels >= 3;
    each_pixel(image, [&](std::size_t i, const auto* p) { out[i] = static_cast<std::uint16_t>(grey_of(p, colour)); });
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
