#include "media/elevation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>
#include <memory>
#include <tiffio.h>

#include "media/elevation_kind.h"
#include "media/image_input.h"

namespace media {

namespace {

constexpr float kNoData = std::numeric_limits<float>::quiet_NaN();
// GDAL keeps a raster's no-data value as text in this private tag.
constexpr ttag_t kGdalNoDataTag = 42113;

std::string size_limits(const std::string& name, long long width, long long height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width < 1 || height < 1) return name + ": not a readable elevation raster (it is " + size + ")";
    if (width > kMaxImageSide || height > kMaxImageSide)
        return name + ": " + size + " is too large (at most " + std::to_string(kMaxImageSide) + " pixels a side)";
    if (width * height > kMaxImagePixels)
        return name + ": " + size + " is too large (at most " + std::to_string(kMaxImagePixels) + " pixels)";
    return {};
}

std::string not_a_tile(const std::string& name, std::uint64_t bytes) {
    return name + ": not an SRTM tile (" + std::to_string(bytes) +
           " bytes; a tile has 1201x1201 or 3601x3601 samples of 2 bytes)";
}

std::string decode_hgt(const std::string& name, std::span<const std::uint8_t> data, Elevation& out) {
    const int side = hgt_side(data.size());
    if (side == 0) return not_a_tile(name, data.size());
    Elevation e{side, side, std::vector<float>(std::size_t(side) * std::size_t(side))};
    for (std::size_t i = 0; i < e.samples.size(); ++i) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[2 * i] << 8 | data[2 * i + 1]));
        e.samples[i] = v == kHgtNoData ? kNoData : static_cast<float>(v);
    }
    e.kind = "SRTM tile";
    out = std::move(e);
    return {};
}

constexpr std::uint64_t kMaxTileBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxLibtiffAllocation = std::uint64_t{64} << 20;

std::uint32_t round_up_16(std::uint32_t n) { return static_cast<std::uint32_t>((std::uint64_t{n} + 15) / 16 * 16); }

// A raster of more than kMaxElevationSide a side is kept as the means of
// blocks of step x step samples (no data left out; none where a block has
// none), so that memory follows what a map needs, not the file's size.
class RasterShrink {
public:
    RasterShrink(std::uint32_t width, std::uint32_t height)
        : step_(static_cast<std::uint32_t>((std::max(width, height) + kMaxElevationSide - 1) / kMaxElevationSide)),
          width_((width + step_ - 1) / step_),
          height_((height + step_ - 1) / step_),
          means_(std::size_t(width_) * height_, step_ == 1 ? kNoData : 0.0f),
          counts_(step_ == 1 ? 0 : means_.size(), 0) {}

    void add(std::uint32_t x, std::uint32_t y, float v) {
        const std::size_t at = std::size_t(y / step_) * width_ + x / step_;
        if (step_ == 1) {
            means_[at] = v;
            return;
        }
        // A running mean, which a sum of samples near a float's limits
        // would overflow.
        ++counts_[at];
        means_[at] = static_cast<float>(means_[at] + (static_cast<double>(v) - means_[at]) / counts_[at]);
    }

    Elevation take() {
        for (std::size_t i = 0; i < counts_.size(); ++i)
            if (!counts_[i]) means_[i] = kNoData;
        return {static_cast<int>(width_), static_cast<int>(height_), std::move(means_), static_cast<int>(step_)};
    }

private:
    std::uint32_t step_, width_, height_;
    std::vector<float> means_;
    std::vector<std::uint8_t> counts_;  // at most 4 x 4 a block
};

// libtiff reads the file from memory (held to the input limits) or, for
// a file on disk, from its descriptor, only the parts it needs.
struct TiffSource {
    std::span<const std::uint8_t> data;
    int fd = -1;  // when not -1, read from here instead of data
    std::uint64_t size = 0;
    std::uint64_t at = 0;
};

tmsize_t source_read(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<TiffSource*>(handle);
    if (size <= 0 || file->at >= file->size) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file->size - file->at);
    if (file->fd >= 0) {
        std::uint64_t done = 0;
        while (done < n) {
            const ssize_t got =
                pread(file->fd, static_cast<char*>(buffer) + done, n - done, static_cast<off_t>(file->at + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::uint64_t>(got);
        }
        file->at += done;
        return static_cast<tmsize_t>(done);
    }
    std::memcpy(buffer, file->data.data() + file->at, n);
    file->at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t source_write(thandle_t, void*, tmsize_t) { return 0; }

toff_t source_seek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<TiffSource*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = file->at;
    else if (whence == SEEK_END) base = file->size;
    else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
    if (offset > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
    file->at = base + offset;  // past the end reads nothing
    return file->at;
}

int source_close(thandle_t) { return 0; }
toff_t source_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }
int source_map(thandle_t, void**, toff_t*) { return 0; }
void source_unmap(thandle_t, void*, toff_t) {}

// The first error libtiff reports; its warnings are not the user's concern.
int keep_first_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
    auto* message = static_cast<std::string*>(user_data);
    if (message->empty()) {
        char text[300];
        std::vsnprintf(text, sizeof text, format, args);
        *message = text;
        for (char& c : *message)
            if (c == '\n' || c == '\r') c = ' ';
    }
    return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// How a sample is stored; `read` gives its exact value (every kind fits a
// double). A 32-bit float is compared with the no-data value as a float.
struct SampleKind {
    int bytes = 0;
    double (*read)(const std::uint8_t*) = nullptr;
    bool float32 = false;
};

template <typename T>
double read_as(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

SampleKind sample_kind(std::uint16_t format, std::uint16_t bits) {
    if (format == SAMPLEFORMAT_UINT) {
        if (bits == 8) return {1, read_as<std::uint8_t>};
        if (bits == 16) return {2, read_as<std::uint16_t>};
        if (bits == 32) return {4, read_as<std::uint32_t>};
    } else if (format == SAMPLEFORMAT_INT) {
        if (bits == 8) return {1, read_as<std::int8_t>};
        if (bits == 16) return {2, read_as<std::int16_t>};
        if (bits == 32) return {4, read_as<std::int32_t>};
    } else if (format == SAMPLEFORMAT_IEEEFP) {
        if (bits == 32) return {4, read_as<float>, true};
        if (bits == 64) return {8, read_as<double>};
    }
    return {};
}

// GDAL's no-data value as it is written, in both floating-point widths: a
// float raster's value is written to float precision ("-3.4028235e+38").
struct NoData {
    double as_double = 0;
    float as_float = 0;
};

// GDAL's no-data value, if the file gives one. The tag is not one libtiff
// knows, so it comes as an anonymous text field.
bool gdal_no_data(TIFF* tif, NoData& value) {
    const TIFFField* field = TIFFFindField(tif, kGdalNoDataTag, TIFF_ANY);
    if (!field || TIFFFieldDataType(field) != TIFF_ASCII) return false;
    const char* text = nullptr;
    if (TIFFFieldPassCount(field)) {
        if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
            std::uint32_t count = 0;
            if (!TIFFGetField(tif, kGdalNoDataTag, &count, &text)) return false;
        } else {
            std::uint16_t count = 0;
            if (!TIFFGetField(tif, kGdalNoDataTag, &count, &text)) return false;
        }
    } else if (!TIFFGetField(tif, kGdalNoDataTag, &text)) {
        return false;
    }
    if (!text) return false;
    char* end = nullptr;
    value.as_double = std::strtod(text, &end);
    if (end == text) return false;
    value.as_float = std::strtof(text, nullptr);
    return true;
}

std::string decode_tiff(const std::string& name, TiffSource file, Elevation& out) {
    std::string message;
    const auto unreadable = [&](const std::string& why) {
        return name + ": not a readable elevation raster (" + why + ")";
    };
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return unreadable("out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_first_error, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
    // libtiff's own buffers (a strip's compressed bytes, its directory) are
    // held to a size, so that a file on disk of any length stays in bounds.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxLibtiffAllocation));
    std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt(name.c_str(), "rm", &file, source_read, source_write,
                                                           source_seek, source_close, source_size, source_map,
                                                           source_unmap, options.get()));
    const auto failed = [&](const char* fallback) { return unreadable(message.empty() ? fallback : message); };
    if (!tif) return failed("not a TIFF file");

    std::uint32_t width = 0, height = 0;
    std::uint16_t samples_per_pixel = 1, bits = 1, format = SAMPLEFORMAT_UINT;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return failed("no image size");
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples_per_pixel);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    if (auto error = size_limits(name, width, height); !error.empty()) return error;
    if (samples_per_pixel != 1)
        return unreadable(std::to_string(samples_per_pixel) + " samples a pixel; an elevation raster has 1");
    const SampleKind kind = sample_kind(format, bits);
    if (!kind.read)
        return unreadable(std::to_string(bits) + "-bit samples of format " + std::to_string(format) +
                          "; elevation must be 8, 16 or 32-bit integers or 32 or 64-bit floating point");

    const bool tiled = TIFFIsTiled(tif.get());
    std::uint32_t tile_w = 0, tile_h = 0;
    std::uint64_t tile_bytes = 0;
    if (tiled) {
        TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tile_w);
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &tile_h);
        // Tiles are multiples of 16 a side: none needs to reach further
        // past the image than that, nor to be larger than kMaxTileBytes.
        const auto tiles = "tiles of " + std::to_string(tile_w) + "x" + std::to_string(tile_h);
        if (tile_w < 1 || tile_h < 1 || tile_w > round_up_16(width) || tile_h > round_up_16(height))
            return unreadable(tiles + " for an image of " + std::to_string(width) + "x" + std::to_string(height));
        tile_bytes = std::uint64_t{tile_w} * tile_h * std::uint64_t(kind.bytes);
        if (tile_bytes > kMaxTileBytes)
            return unreadable(tiles + " are too large (at most " + std::to_string(kMaxTileBytes >> 20) +
                              " MiB a tile)");
        if (TIFFTileSize64(tif.get()) != tile_bytes) return failed("tiles of an unexpected size");
    }

    NoData no_data;
    const bool has_no_data = gdal_no_data(tif.get(), no_data);
    RasterShrink shrink(width, height);
    const auto store = [&](std::uint32_t x, std::uint32_t y, const std::uint8_t* p) {
        const double v = kind.read(p);
        const bool is_no_data =
            has_no_data && (kind.float32 ? static_cast<float>(v) == no_data.as_float : v == no_data.as_double);
        // Beyond a float's range is no elevation either (and no float).
        if (std::abs(v) <= std::numeric_limits<float>::max() && !is_no_data) shrink.add(x, y, static_cast<float>(v));
    };
    // A strip or tile is held against the file's length before libtiff
    // reads it, so that a file cut short says so.
    const auto check_extent = [&](std::uint32_t strile, const char* what) -> std::string {
        const std::uint64_t offset = TIFFGetStrileOffset(tif.get(), strile);
        const std::uint64_t bytes = TIFFGetStrileByteCount(tif.get(), strile);
        if (offset > file.size || bytes > file.size - offset)
            return name + ": truncated: " + what + " " + std::to_string(strile) + " reaches byte " +
                   std::to_string(offset + bytes) + " of a file of " + std::to_string(file.size) + " bytes";
        return {};
    };

    if (tiled) {
        std::vector<std::uint8_t> tile(tile_bytes);
        for (std::uint32_t ty = 0; ty < height; ty += tile_h)
            for (std::uint32_t tx = 0; tx < width; tx += tile_w) {
                if (auto error = check_extent(TIFFComputeTile(tif.get(), tx, ty, 0, 0), "tile"); !error.empty())
                    return error;
                if (TIFFReadTile(tif.get(), tile.data(), tx, ty, 0, 0) < 0) return failed("a tile cannot be read");
                for (std::uint32_t y = ty; y < std::min(height, ty + tile_h); ++y)
                    for (std::uint32_t x = tx; x < std::min(width, tx + tile_w); ++x)
                        store(x, y, tile.data() + (std::size_t(y - ty) * tile_w + (x - tx)) * std::size_t(kind.bytes));
            }
    } else {
        const std::uint64_t row_bytes = std::uint64_t{width} * std::uint64_t(kind.bytes);
        if (TIFFScanlineSize64(tif.get()) != row_bytes) return failed("rows of an unexpected size");
        std::vector<std::uint8_t> row(row_bytes);
        for (std::uint32_t y = 0; y < height; ++y) {
            if (auto error = check_extent(TIFFComputeStrip(tif.get(), y, 0), "strip"); !error.empty()) return error;
            if (TIFFReadScanline(tif.get(), row.data(), y, 0) < 0)
                return unreadable("row " + std::to_string(y) + " cannot be read" +
                                  (message.empty() ? "" : ": " + message));
            for (std::uint32_t x = 0; x < width; ++x) store(x, y, row.data() + x * std::size_t(kind.bytes));
        }
    }
    Elevation e = shrink.take();
    e.kind = "TIFF raster";
    out = std::move(e);
    return {};
}

}  // namespace

std::string decode_elevation(const std::string& name, std::span<const std::uint8_t> data, Elevation& out) {
    if (data.empty()) return name + ": not a readable elevation raster (empty file)";
    if (data.size() > kMaxImageFileBytes)
        return name + ": too large to read (more than " + std::to_string(kMaxImageFileBytes >> 20) + " MiB)";
    if (is_tiff(data)) return decode_tiff(name, {data, -1, data.size()}, out);
    return decode_hgt(name, data, out);
}

std::string read_elevation(const std::string& path, Elevation& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    std::uint8_t head[4] = {};
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && is_tiff(head)) {
        std::string error = decode_tiff(path, {{}, fd, static_cast<std::uint64_t>(info.st_size)}, out);
        ::close(fd);
        return error;
    }
    if (fd >= 0) ::close(fd);
    // An SRTM tile is read whole (26 MB at most); what is not one is told
    // by its length alone.
    if (fd >= 0 && S_ISREG(info.st_mode) && info.st_size > 0 && hgt_side(std::uint64_t(info.st_size)) == 0)
        return not_a_tile(path, std::uint64_t(info.st_size));
    std::vector<std::uint8_t> bytes;
    if (auto error = read_input_file(path, bytes); !error.empty()) return error;
    return decode_elevation(path, bytes, out);
}

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The raster's cells as a grid: calls f(n) for each of the up to eight
// neighbours n of cell i (four when `diagonals` is false).
struct Grid {
    int w = 0, h = 0;
    template <typename F>
    void each_neighbour(std::size_t i, bool diagonals, F f) const {
        const int x = static_cast<int>(i % std::size_t(w)), y = static_cast<int>(i / std::size_t(w));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if ((dx || dy) && (diagonals || !dx || !dy) && nx >= 0 && ny >= 0 && nx < w && ny < h)
                    f(std::size_t(ny) * std::size_t(w) + std::size_t(nx));
            }
    }
    bool on_edge(std::size_t i) const {
        const std::size_t x = i % std::size_t(w), y = i / std::size_t(w);
        return x == 0 || y == 0 || x + 1 == std::size_t(w) || y + 1 == std::size_t(h);
    }
};

// One void: its cells, whether it reaches the raster's edge, and the
// samples with data around it.
struct Void {
    std::vector<std::size_t> cells;
    bool reaches_edge = false;
    std::vector<float> shore;
};

std::vector<Void> find_voids(const Elevation& e, const Grid& grid) {
    std::vector<Void> voids;
    std::vector<std::size_t> region(e.samples.size(), kNone);
    for (std::size_t start = 0; start < e.samples.size(); ++start) {
        if (!std::isnan(e.samples[start]) || region[start] != kNone) continue;
        Void v;
        region[start] = voids.size();
        v.cells.push_back(start);
        for (std::size_t k = 0; k < v.cells.size(); ++k) {
            const std::size_t i = v.cells[k];
            v.reaches_edge = v.reaches_edge || grid.on_edge(i);
            grid.each_neighbour(i, true, [&](std::size_t n) {
                if (!std::isnan(e.samples[n])) {
                    if (region[n] != voids.size()) v.shore.push_back(e.samples[n]);
                    region[n] = voids.size();  // counted once for this void
                } else if (region[n] == kNone) {
                    region[n] = voids.size();
                    v.cells.push_back(n);
                }
            });
        }
        voids.push_back(std::move(v));
    }
    return voids;
}

// Data cut off at the edge where the land around it is as low as the coast
// is taken for the sea (clipped DEMs leave the sea without data).
bool looks_like_sea(Void& v, float high) {
    if (!v.reaches_edge || v.shore.empty()) return false;
    const auto middle = v.shore.begin() + static_cast<std::ptrdiff_t>(v.shore.size() / 2);
    std::nth_element(v.shore.begin(), middle, v.shore.end());
    return *middle <= 0.02f * std::max(0.0f, high);
}

// A first guess for voids, outward from the data: each ring of cells takes
// the mean of its neighbours filled before it.
void fill_outward(Elevation& e, const Grid& grid, std::vector<std::uint8_t>& state) {
    // state: 0 has a value, 1 waits, 2 is queued.
    std::vector<std::size_t> round;
    for (std::size_t i = 0; i < e.samples.size(); ++i)
        if (state[i] == 1) {
            bool touches = false;
            grid.each_neighbour(i, true, [&](std::size_t n) { touches = touches || state[n] == 0; });
            if (touches) state[i] = 2, round.push_back(i);
        }
    std::vector<float> values;
    std::vector<std::size_t> next;
    while (!round.empty()) {
        values.clear();
        for (const std::size_t i : round) {
            double sum = 0;
            int n = 0;
            grid.each_neighbour(i, true, [&](std::size_t j) {
                if (state[j] == 0) sum += e.samples[j], ++n;
            });
            values.push_back(static_cast<float>(sum / n));
        }
        for (std::size_t k = 0; k < round.size(); ++k) e.samples[round[k]] = values[k], state[round[k]] = 0;
        next.clear();
        for (const std::size_t i : round)
            grid.each_neighbour(i, true, [&](std::size_t j) {
                if (state[j] == 1) state[j] = 2, next.push_back(j);
            });
        round.swap(next);
    }
}

// The range of the data a fill may reach: the smooth surface lies within
// it, and so must every step towards it.
struct Bounds {
    float low = 0, high = 0;
};

// Moves the void cells towards the smooth surface through the data around
// them, each towards the mean of its four neighbours (over-relaxed
// Gauss-Seidel), for at most `sweeps` sweeps or until none moves by more
// than `settled`. An over-relaxed step can overshoot: it is held to the
// data's range, which near a float's limits it would otherwise leave.
void relax(Elevation& e, const Grid& grid, const std::vector<std::size_t>& cells, double over_relax, int sweeps,
           double settled, Bounds bounds) {
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        double moved = 0;
        for (const std::size_t i : cells) {
            double sum = 0;
            int n = 0;
            grid.each_neighbour(i, false, [&](std::size_t j) { sum += e.samples[j], ++n; });
            const double change = over_relax * (sum / n - e.samples[i]);
            e.samples[i] = static_cast<float>(std::clamp<double>(e.samples[i] + change, bounds.low, bounds.high));
            moved = std::max(moved, std::abs(change));
        }
        if (moved < settled) break;
    }
}

// Fills every NaN of a raster that has some data with the smooth surface
// through the data around it, with no crease where fills from opposite
// shores meet. Coarse to fine: a raster of half the size (each cell the
// mean of the data in its 2 x 2 block) is filled first, the voids take its
// values bilinearly, and a few sweeps of relaxation settle them; a small
// raster is filled outward and relaxed until it settles. The work grows
// with the raster's size, not with its voids'.
void fill_smoothly(Elevation& e, double settled, Bounds bounds) {
    constexpr int kSmall = 64;
    const Grid grid{e.width, e.height};
    std::vector<std::size_t> voids;
    for (std::size_t i = 0; i < e.samples.size(); ++i)
        if (std::isnan(e.samples[i])) voids.push_back(i);
    if (voids.empty()) return;
    if (e.width <= kSmall && e.height <= kSmall) {
        std::vector<std::uint8_t> state(e.samples.size(), 0);
        for (const std::size_t i : voids) state[i] = 1;
        fill_outward(e, grid, state);
        const double extent = std::max(e.width, e.height) + 1;
        relax(e, grid, voids, 2 / (1 + std::sin(3.14159265358979 / extent)), static_cast<int>(4 * extent) + 100,
              settled, bounds);
        return;
    }

    const int cw = (e.width + 1) / 2, ch = (e.height + 1) / 2;
    Elevation coarse{cw, ch, std::vector<float>(std::size_t(cw) * std::size_t(ch), kNoData)};
    for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx) {
            double sum = 0;
            int n = 0;
            for (int y = 2 * cy; y < std::min(e.height, 2 * cy + 2); ++y)
                for (int x = 2 * cx; x < std::min(e.width, 2 * cx + 2); ++x) {
                    const float v = e.samples[std::size_t(y) * std::size_t(e.width) + std::size_t(x)];
                    if (!std::isnan(v)) sum += v, ++n;
                }
            if (n) coarse.samples[std::size_t(cy) * std::size_t(cw) + std::size_t(cx)] = static_cast<float>(sum / n);
        }
    fill_smoothly(coarse, settled, bounds);

    const auto coarse_at = [&](int x, int y) {
        return coarse
            .samples[std::size_t(std::clamp(y, 0, ch - 1)) * std::size_t(cw) + std::size_t(std::clamp(x, 0, cw - 1))];
    };
    for (const std::size_t i : voids) {
        const double fx = (static_cast<double>(i % std::size_t(e.width)) + 0.5) / 2 - 0.5;
        const double fy = (static_cast<double>(i / std::size_t(e.width)) + 0.5) / 2 - 0.5;
        const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
        const double u = fx - x0, v = fy - y0;
        const double top = coarse_at(x0, y0) * (1 - u) + coarse_at(x0 + 1, y0) * u;
        const double bottom = coarse_at(x0, y0 + 1) * (1 - u) + coarse_at(x0 + 1, y0 + 1) * u;
        e.samples[i] = static_cast<float>(top * (1 - v) + bottom * v);
    }
    relax(e, grid, voids, 1.5, 8, settled, bounds);
}

}  // namespace

namespace {

Bounds data_bounds(const std::vector<float>& samples) {
    Bounds b{INFINITY, -INFINITY};
    for (const float v : samples)
        if (!std::isnan(v)) b.low = std::min(b.low, v), b.high = std::max(b.high, v);
    return b;
}

}  // namespace

bool fill_voids(Elevation& e, VoidFill how, float sea_value, FilledVoids* filled) {
    const Grid grid{e.width, e.height};
    const Bounds data = data_bounds(e.samples);
    if (data.low > data.high) return false;
    const float high = data.high;

    std::vector<Void> voids = find_voids(e, grid);
    FilledVoids counts;
    for (Void& v : voids) {
        const bool sea = how == VoidFill::sea || (how == VoidFill::by_surroundings && looks_like_sea(v, high));
        if (sea)
            for (const std::size_t i : v.cells) e.samples[i] = sea_value;
        (sea ? counts.sea : counts.land) += v.cells.size();
    }
    // What is left without data is land, within the range of the data and
    // the sea (in doubles: the range of floats near their limits is none).
    const Bounds bounds = data_bounds(e.samples);
    fill_smoothly(e, std::max(1e-6, 1e-4 * (static_cast<double>(bounds.high) - bounds.low)), bounds);
    if (filled) *filled = counts;
    return true;
}

namespace {

// The `count` values of `samples` that come first by `before` (NaN left
// out), in that order: one pass, a heap of `count`.
template <typename Before>
std::vector<float> first_values(const std::vector<float>& samples, std::size_t count, Before before) {
    std::vector<float> kept;
    for (const float v : samples) {
        if (std::isnan(v)) continue;
        if (kept.size() < count) {
            kept.push_back(v);
            std::push_heap(kept.begin(), kept.end(), before);
        } else if (before(v, kept.front())) {
            std::pop_heap(kept.begin(), kept.end(), before);
            kept.back() = v;
            std::push_heap(kept.begin(), kept.end(), before);
        }
    }
    std::sort_heap(kept.begin(), kept.end(), before);
    return kept;
}

// How many of the values at one end (`end`, from the outermost in, with
// one more than may be taken) lie beyond the rest by more than kOutlierGap
// times the rest's range up to `far_side` (at least 1 unit): 0 for none.
std::size_t lone_at_end(const std::vector<float>& end, double far_side) {
    constexpr double kOutlierGap = 1000;
    for (std::size_t k = end.size() - 1; k >= 1; --k) {
        const double gap = std::abs(static_cast<double>(end[k - 1]) - end[k]);
        const double rest = std::abs(static_cast<double>(end[k]) - far_side);
        if (gap > kOutlierGap * std::max(1.0, rest)) return k;
    }
    return 0;
}

}  // namespace

Outliers drop_outliers(Elevation& e) {
    std::size_t data = 0;
    for (const float v : e.samples) data += !std::isnan(v);
    // Too few samples say nothing of what is lone.
    if (data < 16) return {};
    const std::size_t most = std::max<std::size_t>(1, data / 1000);
    const std::vector<float> low = first_values(e.samples, most + 1, std::less<float>());
    const std::vector<float> high = first_values(e.samples, most + 1, std::greater<float>());
    // Each end is held against the other's bulk, beyond its own lone values.
    const std::size_t low_count = lone_at_end(low, high.back());
    const std::size_t high_count = lone_at_end(high, low.back());
    const float below = low_count ? low[low_count - 1] : -INFINITY;
    const float above = high_count ? high[high_count - 1] : INFINITY;
    Outliers found{0, INFINITY, -INFINITY};
    for (float& v : e.samples)
        if (v <= below || v >= above) {
            ++found.count;
            found.lowest = std::min(found.lowest, v);
            found.highest = std::max(found.highest, v);
            v = kNoData;
        }
    return found.count ? found : Outliers{};
}

}  // namespace media
