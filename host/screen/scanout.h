// The arithmetic of showing the 320 x 200 picture on a host display: the
// DAC colours as pixels, the picture's shape (4:3 like a CRT, or square
// pixels), the letterbox in a window, the integer pre-scale before the
// final linear filtering, and the default window size.
#ifndef FLYOVER_HOST_SCREEN_SCANOUT_H
#define FLYOVER_HOST_SCREEN_SCANOUT_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "media/png.h"

namespace host {

inline constexpr int kPictureWidth = machine::kScreenWidth;
inline constexpr int kPictureHeight = machine::kScreenHeight;
// Mode 0x13's refresh: a 25.175 MHz dot clock over 800 x 449 dots.
inline constexpr double kRefreshHz = 25175000.0 / (800.0 * 449.0);

enum class Aspect { crt, square };                          // 4:3 as on a CRT; one pixel, one square
std::optional<Aspect> parse_aspect(std::string_view text);  // "4:3" or "square"

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The picture at scale 1: 320 x 240 for 4:3, 320 x 200 for square pixels.
Size picture_shape(Aspect aspect);

// The largest rectangle of the picture's shape inside `output`, centred;
// the rest is black.
Rect letterbox(Aspect aspect, Size output);

// The picture's pixels repeated a whole number of times along each axis,
// at least the letterbox's size, so the final linear step only shrinks and
// no edge is blurred over more than one output pixel. At most `limit`.
Size prescale(Rect target, Size limit);

// The largest whole multiple of the picture's shape that fits comfortably
// (within 90%) in the desktop's usable area; at least 1.
int default_scale(Aspect aspect, Size usable);

// Pixels as 0xAARRGGBB, for a 32-bit ARGB texture.
using ArgbPalette = std::array<std::uint32_t, 256>;
ArgbPalette argb_palette(const media::Palette& palette);

// 320 x 200 palette indices into ARGB rows `pitch` bytes apart.
void expand_picture(std::span<const std::uint8_t> indices, const ArgbPalette& palette, std::uint8_t* out, int pitch);

// One axis of the same scaling done on the CPU, for displays without a GPU:
// for each output pixel the source pixels on either side of the sampling
// point in the pre-scaled picture, and the weight of the second in 1/256.
// Most taps have weight 0: inside a pre-scaled pixel there is nothing to mix.
struct Tap {
    int first = 0;
    int second = 0;
    int weight = 0;
    friend bool operator==(const Tap&, const Tap&) = default;
};
std::vector<Tap> scale_taps(int source, int factor, int output);

// The whole picture scaled so into an ARGB image of the letterbox's size.
class Scaler {
public:
    void configure(Size output, Size prescaled);
    Size output() const { return output_; }
    void scale(std::span<const std::uint8_t> indices, const ArgbPalette& palette, std::uint8_t* out, int pitch);

private:
    const std::uint32_t* source_row(int row, std::span<const std::uint8_t> indices, const ArgbPalette& palette);

    Size output_{};
    std::vector<Tap> columns_, rows_;
    // The two source rows scaled horizontally last, and which rows they are.
    std::vector<std::uint32_t> cache_[2];
    int cached_[2] = {-1, -1};
    int last_used_ = 0;
};

// a * (256 - weight) + b * weight, per 8-bit channel, over 256.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, int weight);

}  // namespace host

#endif
