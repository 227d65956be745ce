#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <libimagequant.h>
#include <memory>
#include <stb_image_resize.h>
#include <vector>

#include "media/bmp.h"
#include "media/elevation.h"
#include "media/image_input.h"
#include "terrain/terrain.h"
#include "tools/flyable.h"
#include "tools/maps_tool.h"
#include "tools/output.h"
#include "tools/seamless.h"

namespace maps_tool {

namespace {

constexpr int kMapSize = 512;
constexpr std::size_t kMapPixels = std::size_t{kMapSize} * kMapSize;

// One channel of samples in the image's own units (0..255 or 0..65535).
struct GreyImage {
    int width = 0, height = 0;
    std::vector<float> samples;
};

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> samples;  // 4 bytes a pixel
};

// Keeps the crop's rectangle of an image of `channels` samples a pixel.
template <typename Image>
std::string cut(const std::string& path, const std::optional<Crop>& crop, std::size_t channels, Image& image) {
    if (!crop) return {};
    const Crop& c = *crop;
    if (static_cast<long long>(c.x) + c.width > image.width || static_cast<long long>(c.y) + c.height > image.height)
        return "--crop " + std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.width) + "," +
               std::to_string(c.height) + ": reaches outside " + path + " (" + std::to_string(image.width) + "x" +
               std::to_string(image.height) + ")";
    decltype(image.samples) kept;
    kept.reserve(std::size_t(c.width) * std::size_t(c.height) * channels);
    for (int y = c.y; y < c.y + c.height; ++y) {
        const auto row =
            image.samples.begin() +
            static_cast<std::ptrdiff_t>((std::size_t(y) * std::size_t(image.width) + std::size_t(c.x)) * channels);
        kept.insert(kept.end(), row, row + static_cast<std::ptrdiff_t>(std::size_t(c.width) * channels));
    }
    image = {c.width, c.height, std::move(kept)};
    return {};
}

// Keeps the crop (in the file's own pixels) of an image read as the means
// of blocks of step x step pixels: the blocks the crop reaches into.
template <typename Image>
std::string cut_blocks(const std::string& path, const std::optional<Crop>& crop, int step, std::size_t channels,
                       Image& image) {
    if (!crop || step == 1) return cut(path, crop, channels, image);
    const Crop& c = *crop;
    if (static_cast<long long>(c.x) + c.width > static_cast<long long>(image.width) * step ||
        static_cast<long long>(c.y) + c.height > static_cast<long long>(image.height) * step)
        return cut(path, crop, channels, image);  // says it reaches outside
    const int x = c.x / step, y = c.y / step;
    const Crop blocks{x, y, std::min(image.width - x, std::max(1, (c.x + c.width + step - 1) / step - x)),
                      std::min(image.height - y, std::max(1, (c.y + c.height + step - 1) / step - y))};
    return cut(path, blocks, channels, image);
}

// What the heights came from and what was done to them, for the summary.
struct HeightSource {
    bool elevation = false;
    std::string kind;           // "SRTM tile", "16-bit grey image" ...
    int width = 0, height = 0;  // as read
    int step = 1;               // the file's pixels a sample as read, each way
    int used_width = 0, used_height = 0;
    media::FilledVoids voids;
    media::Outliers outliers;  // taken for no data
    bool seamless = false;
    double lowest = 0, highest = 0;  // of the input as it becomes the map
};

std::string image_kind(const media::Image& image) {
    return std::to_string(image.bits()) + "-bit " + (image.channels >= 3 ? "colour" : "grey") + " image";
}

// Below the lowest data and at or below sea level, so a void filled as the
// sea lies at or below the range's low end whatever it is.
float sea_fill_value(const std::vector<float>& samples, const ConvertOptions& options) {
    float value = 0;
    for (const float v : samples)
        if (!std::isnan(v)) value = std::min(value, v);
    if (options.range) value = std::min(value, static_cast<float>(options.range->low));
    return value;
}

// The height input "-" is standard input.
constexpr const char* kStandardInput = "-";

// The height input as messages name it.
std::string input_name(const std::string& path) { return path == kStandardInput ? "standard input" : path; }

// A pipe can be read only once: it is read whole and told by its content.
bool is_pipe(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec);
}

// The height input as it is read, in its own units: an elevation raster
// with its voids, or an image's luminance (large ones as block means).
// Standard input, like a pipe, is read whole and told by its content.
std::string read_heights(const std::string& given, GreyImage& image, HeightSource& source) {
    const std::string path = input_name(given);
    const bool from_standard_input = given == kStandardInput;
    source.elevation = !from_standard_input && media::is_elevation_file(path);
    std::vector<std::uint8_t> piped;
    const bool whole = from_standard_input || (!source.elevation && is_pipe(path));
    if (whole) {
        if (auto error =
                from_standard_input ? media::read_standard_input(path, piped) : media::read_input_file(path, piped);
            !error.empty())
            return error;
        source.elevation = media::is_elevation(path, piped);
    }
    if (source.elevation) {
        media::Elevation raster;
        auto error = whole ? media::decode_elevation(path, piped, raster) : media::read_elevation(path, raster);
        if (!error.empty()) return error;
        source.kind = raster.kind;
        source.step = raster.step;
        image = {raster.width, raster.height, std::move(raster.samples)};
    } else if (whole) {
        media::Image decoded;
        constexpr long long kMostPixels = static_cast<long long>(media::kMaxShrunkGreySide) * media::kMaxShrunkGreySide;
        if (auto error = media::decode_image(path, piped, decoded, kMostPixels); !error.empty()) return error;
        source.kind = image_kind(decoded);
        const std::vector<std::uint16_t> samples = media::luminance(decoded);
        image = {decoded.width, decoded.height, std::vector<float>(samples.begin(), samples.end())};
    } else {
        media::ShrunkImage decoded;
        if (auto error = media::read_shrunk_image(path, media::ImageView::luminance, decoded); !error.empty())
            return error;
        source.kind = "image";
        source.step = decoded.step;
        image = {decoded.width, decoded.height, std::move(decoded.samples)};
    }
    source.width = image.width;
    source.height = image.height;
    return {};
}

// One channel of heights: an elevation raster in its own units, with its
// voids filled, or an image (a colour one by its luminance) in 8 or 16
// bits. The crop comes first, so voids are filled from what is kept; then,
// when asked, the edges are made to meet.
std::string load_heights(const ConvertOptions& options, GreyImage& image, HeightSource& source) {
    const std::string path = input_name(options.height_image);
    if (auto error = read_heights(options.height_image, image, source); !error.empty()) return error;
    if (auto error = cut_blocks(path, options.crop, source.step, 1, image); !error.empty()) return error;
    source.used_width = image.width;
    source.used_height = image.height;
    if (source.elevation) {
        media::Elevation raster{image.width, image.height, std::move(image.samples)};
        source.outliers = media::drop_outliers(raster);
        const float sea = sea_fill_value(raster.samples, options);
        if (!media::fill_voids(raster, options.voids, sea, &source.voids))
            return path + ": no elevation data" + (options.crop ? " in the --crop area" : "");
        image.samples = std::move(raster.samples);
    }
    source.seamless = options.seamless.value_or(source.elevation);
    if (source.seamless) {
        // Where the sea begins: sea level for elevation data, else the
        // lowest sample, unless the range says otherwise.
        float sea_line = source.elevation ? 0.0f : *std::min_element(image.samples.begin(), image.samples.end());
        if (options.range) sea_line = static_cast<float>(options.range->low);
        make_seamless(image.width, image.height, image.samples, sea_line);
    }
    const auto [low, high] = std::minmax_element(image.samples.begin(), image.samples.end());
    source.lowest = *low;
    source.highest = *high;
    return {};
}

// Map colours are opaque: transparency has no meaning on the ground.
std::string load_rgba(const std::string& path, const std::optional<Crop>& crop, RgbaImage& image) {
    media::ShrunkImage decoded;
    if (auto error = media::read_shrunk_image(path, media::ImageView::rgba, decoded); !error.empty()) return error;
    std::vector<std::uint8_t> rgba(decoded.samples.size());
    std::transform(decoded.samples.begin(), decoded.samples.end(), rgba.begin(),
                   [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); });
    std::vector<float>().swap(decoded.samples);
    image = {decoded.width, decoded.height, std::move(rgba)};
    return cut_blocks(path, crop, decoded.step, 4, image);
}

// Resampled to 512 x 512 (Mitchell when shrinking, Catmull-Rom when
// enlarging; a seamless raster as one that repeats); an image of that size
// already is kept sample for sample.
std::string resize_grey(const std::string& path, bool seamless, GreyImage& image) {
    if (image.width == kMapSize && image.height == kMapSize) return {};
    std::vector<float> out(kMapPixels);
    if (!stbir_resize_float_generic(image.samples.data(), image.width, image.height, 0, out.data(), kMapSize, kMapSize,
                                    0, 1, STBIR_ALPHA_CHANNEL_NONE, 0, seamless ? STBIR_EDGE_WRAP : STBIR_EDGE_CLAMP,
                                    STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr))
        return path + ": cannot resample to 512x512 (out of memory)";
    image = {kMapSize, kMapSize, std::move(out)};
    return {};
}

// Resampling samples near a float's limits can overflow: such a sample is
// held to the input's range (not a number, to its low end).
void hold_to_range(const HeightSource& source, GreyImage& image) {
    for (float& v : image.samples)
        if (!std::isfinite(v)) v = static_cast<float>(v > 0 ? source.highest : source.lowest);
}

std::string resize_rgba(const std::string& path, RgbaImage& image) {
    if (image.width == kMapSize && image.height == kMapSize) return {};
    std::vector<std::uint8_t> out(kMapPixels * 4);
    if (!stbir_resize_uint8_srgb(image.samples.data(), image.width, image.height, 0, out.data(), kMapSize, kMapSize, 0,
                                 4, 3, 0))
        return path + ": cannot resample to 512x512 (out of memory)";
    image = {kMapSize, kMapSize, std::move(out)};
    return {};
}

// A range this small against the heights themselves is rounding, not relief.
bool is_flat(double low, double high) {
    return !(high - low > 1e-6 * std::max({1e-30, std::abs(low), std::abs(high)}));
}

// The input range: as given, or the source's lowest .. highest before it is
// resampled (whose rounding must not count as relief); elevation data that
// reaches down to sea level starts there, so what lies at or below it is
// the sea. A source without relief is flat: the sea for elevation data at
// or below sea level, else land at the sea level's height.
HeightScale scale_for(const GreyImage& image, const ConvertOptions& options, const HeightSource& source) {
    HeightScale scale;
    if (options.range) {
        scale.low = options.range->low;
        scale.high = options.range->high;
    } else {
        scale.low = source.elevation ? std::max(0.0, source.lowest) : source.lowest;
        scale.high = source.highest;
        if (is_flat(scale.low, scale.high)) {
            scale.high = scale.low;
            scale.flat_land = !source.elevation || source.highest > 0;
        }
    }
    scale.sea = options.sea_level;
    scale.max =
        options.max_height ? *options.max_height : flyable_max_height(image.samples, scale.low, scale.high, scale.sea);
    return scale;
}

// A flat source stays flat: its resampled samples are its one value again.
void keep_flat(const HeightScale& scale, GreyImage& image) {
    if (scale.high <= scale.low) std::fill(image.samples.begin(), image.samples.end(), static_cast<float>(scale.low));
}

std::vector<std::uint8_t> map_heights(const GreyImage& image, const HeightScale& scale) {
    std::vector<std::uint8_t> heights(kMapPixels);
    for (std::size_t i = 0; i < kMapPixels; ++i) heights[i] = scale.height(image.samples[i]);
    return heights;
}

// A map of one height from an input with relief, where the summary would
// give a range, is no map of it, whatever flattened it: the reason, or ""
// for a map with relief or one as flat as its input.
std::string flat_by_mistake(const std::string& name, const HeightScale& scale, const HeightSource& source,
                            const std::vector<std::uint8_t>& heights) {
    if (scale.high <= scale.low || is_flat(source.lowest, source.highest) ||
        std::any_of(heights.begin(), heights.end(), [&](std::uint8_t h) { return h != heights.front(); }))
        return {};
    char text[200];
    std::snprintf(text, sizeof text, ": the input's heights, %.4g to %.4g, all become map height %d; no map written",
                  source.lowest, source.highest, int{heights.front()});
    return name + text;
}

// The generator's painting of this relief: land from the shore (0) to the
// highest input (255 height units), the sea below 0 by its depth, at least a
// little, in the same units.
std::vector<std::uint8_t> paint_heights(const GreyImage& image, const HeightScale& scale) {
    std::vector<std::int32_t> relief(kMapPixels);
    const double span = scale.high > scale.low ? scale.high - scale.low : 1.0;
    for (std::size_t i = 0; i < kMapPixels; ++i) {
        const double v = image.samples[i];
        double units = std::clamp((v - scale.low) / span * 255.0 * 256.0, -255.0 * 256.0, 255.0 * 256.0);
        if (std::isnan(units)) units = 0;
        relief[i] = scale.is_sea(v) ? std::min(-256, static_cast<std::int32_t>(units))
                                    : std::max(0, static_cast<std::int32_t>(units));
    }
    return terrain::paint(relief, terrain::kDefaultSeed);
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

// libimagequant runs its k-means and its remapping on OpenMP's threads,
// which spin between the many short parallel loops rather than sleep: on 15
// cores a 2400x1800 photo took 3.1 s and 12.4 s of CPU, on one thread 0.8 s
// and 0.8 s; under qemu-user the spinning threads hardly get on at all. One
// thread also sums in one order whatever the number of cores. OpenMP's
// runtime is looked up, not linked: a libimagequant without it needs nothing.
void quantize_on_one_thread() {
    using SetThreads = void (*)(int);
    if (const auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

std::string quantize(const std::string& path, const RgbaImage& image, bool dither, Quantized& out) {
    quantize_on_one_thread();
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

// One line of what convert did: the input, its crop and stretch, the
// heights chosen, the share above the ceiling, the outliers dropped and the
// voids filled.
std::string summary(const ConvertOptions& options, const HeightSource& source, const HeightScale& scale, double share) {
    char text[600];
    std::string what = input_name(options.height_image) + ": " + source.kind + " " + std::to_string(source.width) +
                       "x" + std::to_string(source.height);
    if (options.crop) {
        const Crop& c = *options.crop;
        what += ", cropped to " + std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                std::to_string(c.x) + "," + std::to_string(c.y);
    }
    if (source.step > 1)
        what += ", read as the means of " + std::to_string(source.step) + "x" + std::to_string(source.step) + " blocks";
    if (source.used_width != kMapSize || source.used_height != kMapSize) what += ", stretched to 512x512";
    if (source.seamless) what += ", edges made to meet";
    if (scale.high <= scale.low) {
        std::snprintf(text, sizeof text, "; flat (%.4g), all %s at height %d", scale.low,
                      scale.flat_land ? "land" : "sea", scale.sea);
    } else {
        std::snprintf(text, sizeof text, "; heights %.4g to %.4g become %d to %d (sea at or below %.4g)", scale.low,
                      scale.high, scale.sea, scale.max, scale.low);
    }
    what += text;
    std::snprintf(text, sizeof text, "; %.1f%% above the flight ceiling", share * 100);
    what += text;
    if (const media::Outliers& o = source.outliers; o.count > 0) {
        if (o.lowest == o.highest)
            std::snprintf(text, sizeof text, "; %zu outlier%s (%.4g) taken for no data", o.count,
                          o.count == 1 ? "" : "s", static_cast<double>(o.lowest));
        else
            std::snprintf(text, sizeof text, "; %zu outliers (%.4g to %.4g) taken for no data", o.count,
                          static_cast<double>(o.lowest), static_cast<double>(o.highest));
        what += text;
    }
    if (source.voids.sea + source.voids.land > 0)
        what += "; voids filled: " + std::to_string(source.voids.land) + " cells as land, " +
                std::to_string(source.voids.sea) + " as sea";
    return what;
}

}  // namespace

int convert(const ConvertOptions& options) {
    GreyImage height_image;
    HeightSource source;
    if (auto error = load_heights(options, height_image, source); !error.empty()) return fail(error);
    // The heights are resampled before the colours are read, so that the
    // two inputs are never held at their full size together.
    const std::string name = input_name(options.height_image);
    if (auto error = resize_grey(name, source.seamless, height_image); !error.empty()) return fail(error);
    hold_to_range(source, height_image);
    const bool painted = options.color_image == kAutoColor;
    RgbaImage color_image;
    if (!painted) {
        if (auto error = load_rgba(options.color_image, options.crop, color_image); !error.empty()) return fail(error);
        if (auto error = resize_rgba(options.color_image, color_image); !error.empty()) return fail(error);
    }

    const HeightScale scale = scale_for(height_image, options, source);
    keep_flat(scale, height_image);
    const std::vector<std::uint8_t> heights = map_heights(height_image, scale);
    if (auto error = flat_by_mistake(name, scale, source, heights); !error.empty()) return fail(error);
    Quantized colors;
    if (painted) {
        colors.indices = paint_heights(height_image, scale);
        const terrain::Palette& palette = terrain::palette();
        for (std::size_t i = 0; i < palette.size(); ++i)
            colors.palette[i] = {palette[i].red, palette[i].green, palette[i].blue};
    } else if (auto error = quantize(options.color_image, color_image, options.dither, colors); !error.empty()) {
        return fail(error);
    }

    const media::IndexedImage height{kMapSize, kMapSize, heights, &media::grey_palette()};
    const media::IndexedImage color{kMapSize, kMapSize, colors.indices, &colors.palette};
    if (const auto error = write_map_pair(options.out, height, color); !error.empty()) return fail(error);
    const double share = share_above_ceiling(heights);
    std::fprintf(stderr, "flyover-maps: %s\n", summary(options, source, scale, share).c_str());
    if (const auto warning = ceiling_warning(options.out.height, share); !warning.empty())
        std::fprintf(stderr, "flyover-maps: %s\n", warning.c_str());
    return 0;
}

}  // namespace maps_tool
