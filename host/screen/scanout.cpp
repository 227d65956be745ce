/*
 * Works out where and how large the picture appears, and turns palette indices into ARGB pixels.
 * letterbox fits the picture's shape into an output, and prescale picks the whole-number
 * enlargement for that rectangle. For drawing on the CPU, Scaler::configure turns the two sizes
 * into one tap per output column and row; Scaler::scale then mixes source pixels horizontally and
 * the resulting rows vertically. configure has to come before scale, which writes nothing without
 * taps.
 */
#include "host/screen/scanout.h"

#include <algorithm>
#include <cstring>

#include "host/screen/aspect.h"

namespace host {

std::optional<Aspect> parse_aspect(std::string_view text) {
    if (text == "4:3") return Aspect::crt;
    if (text == "square") return Aspect::square;
    return std::nullopt;
}

Size picture_shape(Aspect aspect) {
    return aspect == Aspect::crt ? Size{kPictureWidth, kAspectRows} : Size{kPictureWidth, kPictureHeight};
}

namespace {

// a * b / c rounded to nearest, for small non-negative values.
int scaled(int a, int b, int c) {
    // Doubling keeps the added half of c whole: 5 * 1 / 2 gives (10 + 2) / 4 = 3.
    const long long n = static_cast<long long>(a) * b;
    return static_cast<int>((2 * n + c) / (2LL * c));
}

int ceil_div(int a, int b) { return (a + b - 1) / b; }

}  // namespace

Rect letterbox(Aspect aspect, Size output) {
    if (output.width <= 0 || output.height <= 0) return {};
    const Size shape = picture_shape(aspect);
    Rect r;
    // Compares the two shapes by cross-multiplying, without fractions. For 4:3 in 1920 x 1080,
    // 460800 exceeds 345600, so the height stays 1080, the width becomes 1440 and x is 240.
    if (static_cast<long long>(output.width) * shape.height <= static_cast<long long>(output.height) * shape.width) {
        r.width = output.width;  // bars above and below
        r.height = std::max(1, scaled(output.width, shape.height, shape.width));
    } else {
        r.height = output.height;  // bars at the sides
        r.width = std::max(1, scaled(output.height, shape.width, shape.height));
    }
    r.x = (output.width - r.width) / 2;
    r.y = (output.height - r.height) / 2;
    return r;
}

Size prescale(Rect target, Size limit) {
    // std::clamp needs an upper bound no lower than 1, even for a limit smaller than the picture.
    // With room enough, a 1440 x 1080 target takes factors 5 and 6: 1600 x 1200.
    const int max_x = std::max(1, limit.width / kPictureWidth);
    const int max_y = std::max(1, limit.height / kPictureHeight);
    const int kx = std::clamp(ceil_div(std::max(target.width, 1), kPictureWidth), 1, max_x);
    const int ky = std::clamp(ceil_div(std::max(target.height, 1), kPictureHeight), 1, max_y);
    return {kx * kPictureWidth, ky * kPictureHeight};
}

int default_scale(Aspect aspect, Size usable) {
    const Size shape = picture_shape(aspect);
    // For 4:3 in 1920 x 1080, the width allows 1728 / 320 = 5 and the height 972 / 240 = 4, so the
    // scale is 4.
    const int by_width = usable.width * 9 / 10 / shape.width;
    const int by_height = usable.height * 9 / 10 / shape.height;
    return std::max(1, std::min(by_width, by_height));
}

ArgbPalette argb_palette(const media::Palette& palette) {
    ArgbPalette argb{};
    for (std::size_t i = 0; i < argb.size(); ++i) {
        const media::Rgb c = palette[i];
        argb[i] = 0xFF000000u | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
    }
    return argb;
}

void expand_picture(std::span<const std::uint8_t> indices, const ArgbPalette& palette, std::uint8_t* out, int pitch) {
    std::uint32_t row[kPictureWidth];
    for (int y = 0; y < kPictureHeight; ++y) {
        const std::uint8_t* in = indices.data() + static_cast<std::size_t>(y) * kPictureWidth;
        for (int x = 0; x < kPictureWidth; ++x) row[x] = palette[in[x]];
        std::memcpy(out + static_cast<std::ptrdiff_t>(y) * pitch, row, sizeof row);
    }
}

std::vector<Tap> scale_taps(int source, int factor, int output) {
    std::vector<Tap> taps(static_cast<std::size_t>(std::max(output, 0)));
    const long long texels = static_cast<long long>(source) * factor;
    const long long last = texels - 1;
    for (int o = 0; o < output; ++o) {
        // The centre of output pixel o in texel units, texel centres at
        // whole numbers: ((2o + 1) * texels / output - 1) / 2.
        const long long twice = (2LL * o + 1) * texels - output;  // over `output`
        const long long denominator = 2LL * output;
        // Division truncates toward zero, so a point left of the first centre is marked -1 here
        // instead of passing as texel 0 with a negative remainder.
        long long t0 = twice >= 0 ? twice / denominator : -1;
        long long remainder = twice - t0 * denominator;
        if (t0 < 0 || t0 >= last) {  // beyond the outer centres: the edge pixel
            t0 = t0 < 0 ? 0 : last;
            remainder = 0;
        }
        const long long t1 = std::min(t0 + 1, last);
        Tap& tap = taps[static_cast<std::size_t>(o)];
        tap.first = static_cast<int>(t0 / factor);
        tap.second = static_cast<int>(t1 / factor);
        // Two texels of one source pixel need no mixing. With source 320, factor 5 and output
        // 1440, output pixel 4 falls at texel 4.5, between source pixels 0 and 1, and gets weight
        // 128. Rounding can reach 256, which blend turns into exactly the second colour.
        tap.weight = tap.first == tap.second ? 0 : static_cast<int>((remainder * 256 + denominator / 2) / denominator);
        if (tap.weight == 0) tap.second = tap.first;
    }
    return taps;
}

std::uint32_t blend(std::uint32_t a, std::uint32_t b, int weight) {
    const auto w = static_cast<std::uint32_t>(weight);
    // Red and blue share one multiplication: the weights add up to 256, so blue stays below bit 16
    // and red within 32 bits. The shift rounds down: 0 and 255 at weight 128 give 127.
    const std::uint32_t rb = (((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const std::uint32_t g = (((a & 0x00FF00u) * (256 - w) + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
}

void Scaler::configure(Size output, Size prescaled) {
    output_ = output;
    columns_ = scale_taps(kPictureWidth, prescaled.width / kPictureWidth, output.width);
    rows_ = scale_taps(kPictureHeight, prescaled.height / kPictureHeight, output.height);
    for (auto& row : cache_) row.assign(static_cast<std::size_t>(std::max(output.width, 0)), 0);
    cached_[0] = cached_[1] = -1;
}

const std::uint32_t* Scaler::source_row(int row, std::span<const std::uint8_t> indices, const ArgbPalette& palette) {
    for (int slot = 0; slot < 2; ++slot) {
        if (cached_[slot] == row) {
            // A hit counts as use too: scale still holds this row's pointer when it asks for the
            // second, which must go into the other slot. Going from rows 0 and 1 to 1 and 2, row 1
            // is found and row 2 replaces row 0.
            last_used_ = slot;
            return cache_[slot].data();
        }
    }
    const int slot = 1 - last_used_;  // keep the row just handed out
    last_used_ = slot;
    cached_[slot] = row;
    std::uint32_t* out = cache_[slot].data();
    const std::uint8_t* in = indices.data() + static_cast<std::size_t>(row) * kPictureWidth;
    for (std::size_t x = 0; x < columns_.size(); ++x) {
        const Tap& tap = columns_[x];
        out[x] = tap.weight == 0 ? palette[in[tap.first]]
                                 : blend(palette[in[tap.first]], palette[in[tap.second]], tap.weight);
    }
    return out;
}

void Scaler::scale(std::span<const std::uint8_t> indices, const ArgbPalette& palette, std::uint8_t* out, int pitch) {
    // The cache is keyed by row number alone, so rows kept from an earlier call would show old
    // pixels or colours.
    cached_[0] = cached_[1] = -1;  // a new picture
    const std::size_t bytes = columns_.size() * sizeof(std::uint32_t);
    for (std::size_t y = 0; y < rows_.size(); ++y) {
        const Tap& tap = rows_[y];
        auto* line = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
        const std::uint32_t* a = source_row(tap.first, indices, palette);
        if (tap.weight == 0) {
            std::memcpy(line, a, bytes);
            continue;
        }
        const std::uint32_t* b = source_row(tap.second, indices, palette);
        for (std::size_t x = 0; x < columns_.size(); ++x) line[x] = blend(a[x], b[x], tap.weight);
    }
}

}  // namespace host
