#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <libimagequant.h>
#include <memory>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <vector>

#include "terrain/terrain.h"
#include "tools/maps_tool.h"
#include "media/bmp.h"
#include "tools/output.h"

namespace maps_tool {

namespace {

constexpr int kMapSize = 512;
constexpr std::size_t kMapPixels = std::size_t{kMapSize} * kMapSize;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct StbFree {
    void operator()(void* p) const { stbi_image_free(p); }
};

// One channel of samples in the image's own units (0..255 or 0..65535).
struct GreyImage {
    int width = 0, height = 0;
    std::vector<float> samples;
};

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> samples;  // 4 bytes a pixel
};

std::string open_image(const std::string& path, File& file) {
    file.reset(std::fopen(path.c_str(), "rb"));
    if (!file) return path + ": cannot open: " + std::strerror(errno);
    return {};
}

std::string unreadable(const std::string& path) {
    return path + ": not a readable image (" + stbi_failure_reason() + ")";
}

// Colour images are read as their luminance; 16-bit images keep 16 bits.
std::string load_grey(const std::string& path, GreyImage& image) {
    File file;
    if (auto error = open_image(path, file); !error.empty()) return error;
    int channels = 0;
    if (stbi_is_16_bit_from_file(file.get())) {
        std::unique_ptr<stbi_us, StbFree> data(
            stbi_load_from_file_16(file.get(), &image.width, &image.height, &channels, 1));
        if (!data) return unreadable(path);
        image.samples.assign(data.get(), data.get() + std::size_t(image.width) * std::size_t(image.height));
    } else {
        std::unique_ptr<stbi_uc, StbFree> data(
            stbi_load_from_file(file.get(), &image.width, &image.height, &channels, 1));
        if (!data) return unreadable(path);
        image.samples.assign(data.get(), data.get() + std::size_t(image.width) * std::size_t(image.height));
    }
    return {};
}

std::string load_rgba(const std::string& path, RgbaImage& image) {
    File file;
    if (auto error = open_image(path, file); !error.empty()) return error;
    int channels = 0;
    std::unique_ptr<stbi_uc, StbFree> data(stbi_load_from_file(file.get(), &image.width, &image.height, &channels, 4));
    if (!data) return unreadable(path);
    image.samples.assign(data.get(), data.get() + std::size_t(image.width) * std::size_t(image.height) * 4);
    // Map colours are opaque: transparency has no meaning on the ground.
    for (std::size_t i = 3; i < image.samples.size(); i += 4) image.samples[i] = 255;
    return {};
}

// Resampled to 512 x 512 (Mitchell when shrinking, Catmull-Rom when
// enlarging); an image of that size already is kept sample for sample.
std::string resize_grey(const std::string& path, GreyImage& image) {
    if (image.width == kMapSize && image.height == kMapSize) return {};
    std::vector<float> out(kMapPixels);
    if (!stbir_resize_float_generic(image.samples.data(), image.width, image.height, 0, out.data(), kMapSize,
                                    kMapSize, 0, 1, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                    STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr))
        return path + ": cannot resample to 512x512 (out of memory)";
    image = {kMapSize, kMapSize, std::move(out)};
    return {};
}

std::string resize_rgba(const std::string& path, RgbaImage& image) {
    if (image.width == kMapSize && image.height == kMapSize) return {};
    std::vector<std::uint8_t> out(kMapPixels * 4);
    if (!stbir_resize_uint8_srgb(image.samples.data(), image.width, image.height, 0, out.data(), kMapSize,
                                 kMapSize, 0, 4, 3, 0))
        return path + ": cannot resample to 512x512 (out of memory)";
    image = {kMapSize, kMapSize, std::move(out)};
    return {};
}

// LO .. HI onto 0 .. 255, values outside clamped; a flat image gives 0.
std::vector<std::uint8_t> stretch(const GreyImage& image, const std::optional<HeightRange>& range) {
    double low = 0, high = 0;
    if (range) {
        low = range->low;
        high = range->high;
    } else {
        const auto [min, max] = std::minmax_element(image.samples.begin(), image.samples.end());
        low = *min;
        high = *max;
    }
    std::vector<std::uint8_t> heights(kMapPixels, 0);
    if (high <= low) return heights;
    for (std::size_t i = 0; i < kMapPixels; ++i) {
        const double v = std::floor((image.samples[i] - low) * 255.0 / (high - low) + 0.5);
        heights[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    return heights;
}

struct Quantized {
    std::vector<std::uint8_t> indices = std::vector<std::uint8_t>(kMapPixels);
    media::Palette palette{};
};

template <typename T, void (*Destroy)(T*)>
struct LiqDeleter {
    void operator()(T* p) const { Destroy(p); }
};
using LiqAttr = std::unique_ptr<liq_attr, LiqDeleter<liq_attr, liq_attr_destroy>>;
using LiqImage = std::unique_ptr<liq_image, LiqDeleter<liq_image, liq_image_destroy>>;
using LiqResult = std::unique_ptr<liq_result, LiqDeleter<liq_result, liq_result_destroy>>;

std::string quantize(const std::string& path, const RgbaImage& image, bool dither, Quantized& out) {
    LiqAttr attr(liq_attr_create());
    if (!attr) return path + ": cannot quantize colours (out of memory)";
    liq_set_max_colors(attr.get(), 255);
    LiqImage liq(liq_image_create_rgba(attr.get(), image.samples.data(), image.width, image.height, 0));
    if (!liq) return path + ": cannot quantize colours (out of memory)";
    liq_result* raw = nullptr;
    if (liq_image_quantize(liq.get(), attr.get(), &raw) != LIQ_OK) return path + ": cannot quantize colours";
    LiqResult result(raw);
    liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
    if (liq_write_remapped_image(result.get(), liq.get(), out.indices.data(), out.indices.size()) != LIQ_OK)
        return path + ": cannot quantize colours";
    const liq_palette* palette = liq_get_palette(result.get());
    // Entry 0 is the sky, which the renderer leaves unpainted, so the
    // ground takes entries 1 .. 255 and the sky the generator's blue.
    const terrain::Color sky = terrain::palette()[0];
    out.palette[0] = {sky.red, sky.green, sky.blue};
    for (unsigned i = 0; i < palette->count && i < 255; ++i)
        out.palette[i + 1] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
    for (auto& index : out.indices) ++index;
    return {};
}

}  // namespace

int convert(const ConvertOptions& options) {
    GreyImage height_image;
    if (auto error = load_grey(options.height_image, height_image); !error.empty()) return fail(error);
    RgbaImage color_image;
    if (auto error = load_rgba(options.color_image, color_image); !error.empty()) return fail(error);
    if (auto error = resize_grey(options.height_image, height_image); !error.empty()) return fail(error);
    if (auto error = resize_rgba(options.color_image, color_image); !error.empty()) return fail(error);

    const std::vector<std::uint8_t> heights = stretch(height_image, options.range);
    Quantized colors;
    if (auto error = quantize(options.color_image, color_image, options.dither, colors); !error.empty())
        return fail(error);

    const media::IndexedImage height{kMapSize, kMapSize, heights, &media::grey_palette()};
    const media::IndexedImage color{kMapSize, kMapSize, colors.indices, &colors.palette};
    if (const auto error = write_map_pair(options.out, height, color); !error.empty()) return fail(error);
    return 0;
}

}  // namespace maps_tool
