/*
 * Checks how a 320 x 200 picture of palette indices becomes window pixels: six-bit colours widen
 * to ARGB, the window gives a centred box, the box gives a whole-number pre-scale, and taps and
 * blending do the final mix. The early tests compare single stages with figures worked by hand.
 * The taps and the whole scaler are held against a floating-point reference instead; both take
 * their positions from reference_position, so a change there shifts what both tests demand.
 */
#include "host/screen/scanout.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "host/session/session.h"
#include "host/screen/aspect.h"

namespace {

using host::Aspect;
using host::Rect;
using host::Size;

// The two readings of the 4:3 rule (rows per frame row, frame row per
// picture row) are one rule: every frame row in order, as often as it says.
TEST(Aspect, RowCopiesAndSourceRowsAgree) {
    std::vector<int> from_copies;
    for (int y = 0; y < machine::kScreenHeight; ++y)
        for (int k = 0; k < host::aspect_row_copies(y); ++k) from_copies.push_back(y);
    std::vector<int> from_sources;
    for (int row = 0; row < host::kAspectRows; ++row) from_sources.push_back(host::aspect_source_row(row));
    EXPECT_EQ(from_copies, from_sources);
    EXPECT_EQ(host::kAspectRows, 240);
    EXPECT_EQ(host::picture_shape(Aspect::crt).height, host::kAspectRows);
}

TEST(Scanout, DacColoursExpandToEightBits) {
    // The pairs fit v * 4 + v / 16 in whole numbers: 16 gives 64 + 1 = 65 and 63 gives 252 + 3 =
    // 255. Multiplying by 4 alone would leave full brightness at 252.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {32, 130}, {62, 251}, {63, 255}};
    for (const auto& [six, eight] : cases) EXPECT_EQ(machine::expand_dac(std::uint8_t(six)), eight) << six;

    machine::DacPalette dac{};
    dac[7] = {63, 32, 1};
    const auto argb = host::argb_palette(host::displayed_palette(dac));
    EXPECT_EQ(argb[7], 0xFFFF8204u);
    EXPECT_EQ(argb[0], 0xFF000000u);
}

TEST(Scanout, ThePictureExpandsRowByRowIntoAPitchedBuffer) {
    std::vector<std::uint8_t> indices(320 * 200);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = std::uint8_t(i * 7 + i / 320);
    host::ArgbPalette palette{};
    // Each index gets its own colour. At 255 the product runs past 24 bits, and the OR with the
    // alpha byte absorbs that carry.
    for (std::uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | (i * 0x010203u);
    const int pitch = 320 * 4 + 64;
    std::vector<std::uint8_t> out(std::size_t(pitch) * 200, 0xAB);
    host::expand_picture(indices, palette, out.data(), pitch);
    for (int y = 0; y < 200; y += 37) {
        for (int x = 0; x < 320; x += 29) {
            std::uint32_t pixel;
            std::memcpy(&pixel, out.data() + y * pitch + x * 4, 4);
            EXPECT_EQ(pixel, palette[indices[std::size_t(y) * 320 + x]]) << x << "," << y;
        }
        EXPECT_EQ(out[std::size_t(y) * pitch + 320 * 4], 0xAB);  // the padding is left alone
    }
}

struct LetterboxCase {
    Aspect aspect;
    Size window;
    Rect box;
};

TEST(Scanout, TheLetterboxIsTheLargestCentredRectangleOfThePicturesShape) {
    // For 1920 x 1080 the height decides: 1080 * 4 / 3 = 1440, and half of the 480 columns left
    // over is 240. At 1000 x 601 the 199 spare columns split as 99 and 100, the odd one going to
    // the right. A 1 x 1 window still gets one pixel, though three quarters of a row would round
    // down to none.
    const LetterboxCase cases[] = {
        {Aspect::crt, {640, 480}, {0, 0, 640, 480}},
        {Aspect::crt, {960, 720}, {0, 0, 960, 720}},
        {Aspect::crt, {1920, 1080}, {240, 0, 1440, 1080}},  // bars at the sides
        {Aspect::crt, {800, 800}, {0, 100, 800, 600}},      // bars above and below
        {Aspect::crt, {1000, 601}, {99, 0, 801, 601}},      // 801.33 rounds down
        {Aspect::crt, {2880, 1800}, {240, 0, 2400, 1800}},  // a HiDPI drawable
        {Aspect::square, {640, 400}, {0, 0, 640, 400}},
        {Aspect::square, {640, 480}, {0, 40, 640, 400}},
        {Aspect::square, {1920, 1080}, {96, 0, 1728, 1080}},
        {Aspect::crt, {1, 1}, {0, 0, 1, 1}},
        {Aspect::crt, {0, 480}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height);
        const Rect box = host::letterbox(c.aspect, c.window);
        EXPECT_EQ(box, c.box) << box.x << "," << box.y << " " << box.width << "x" << box.height;
    }
}

TEST(Scanout, ShapesAndDefaultWindowSizes) {
    EXPECT_EQ(host::picture_shape(Aspect::crt), (Size{320, 240}));
    EXPECT_EQ(host::picture_shape(Aspect::square), (Size{320, 200}));
    EXPECT_EQ(host::parse_aspect("4:3"), Aspect::crt);
    EXPECT_EQ(host::parse_aspect("square"), Aspect::square);
    EXPECT_FALSE(host::parse_aspect("16:9"));

    // A scale that fits may still be refused for want of margin: 4 would make 1280 x 960, which
    // goes into 1280 x 1024, yet 3 is expected. Likewise 5 times 320 x 200 is 1600 x 1000, and
    // 1920 x 1050 gets 4.
    EXPECT_EQ(host::default_scale(Aspect::crt, {1280, 1024}), 3);  // 960 x 720
    EXPECT_EQ(host::default_scale(Aspect::crt, {1920, 1050}), 3);  // 1200 x 900 would not leave room
    EXPECT_EQ(host::default_scale(Aspect::crt, {3840, 2110}), 7);
    EXPECT_EQ(host::default_scale(Aspect::square, {1920, 1050}), 4);
    EXPECT_EQ(host::default_scale(Aspect::crt, {800, 600}), 2);
    EXPECT_EQ(host::default_scale(Aspect::crt, {320, 240}), 1);  // never below 1
}

TEST(Scanout, ThePrescaleIsTheSmallestWholeMultipleCoveringTheBox) {
    const Size unlimited{1 << 20, 1 << 20};
    // Each axis rounds up by itself: 640 / 320 is 2, while 480 / 200 = 2.4 becomes 3, hence 640 x
    // 600.
    EXPECT_EQ(host::prescale({0, 0, 640, 480}, unlimited), (Size{640, 600}));
    EXPECT_EQ(host::prescale({0, 0, 960, 720}, unlimited), (Size{960, 800}));
    EXPECT_EQ(host::prescale({240, 0, 1440, 1080}, unlimited), (Size{1600, 1200}));
    EXPECT_EQ(host::prescale({0, 0, 320, 240}, unlimited), (Size{320, 400}));
    EXPECT_EQ(host::prescale({0, 0, 100, 75}, unlimited), (Size{320, 200}));         // shrinking: no pre-scale
    // Without a limit this box would need factors 5 and 6. A limit of 1000 cuts them to 3 and 5,
    // the largest whole multiples of 320 and 200 that still fit.
    EXPECT_EQ(host::prescale({0, 0, 1440, 1080}, {1000, 1000}), (Size{960, 1000}));  // the GPU's limit
}

// The reference: sampling the pre-scaled picture at each output pixel's
// centre, linearly between the two nearest texel centres, clamped at edges.
double reference_position(int o, int texels, int output) {
    // With 600 texels into 480 rows, output 0 has its centre at 0.5 * 1.25 = 0.625, which is 0.125
    // beyond the centre of texel 0.
    double u = (o + 0.5) * texels / output - 0.5;
    // Rounding noise just below a whole number would make the caller's floor pick the texel
    // before, so near-whole positions are snapped.
    if (std::abs(u - std::round(u)) < 1e-9) u = std::round(u);  // exactly on a texel centre
    return std::clamp(u, 0.0, double(texels - 1));
}

TEST(Scanout, TapsMatchLinearSamplingOfThePrescaledPicture) {
    for (const int source : {320, 200}) {
        for (const int output : {100, 199, 240, 320, 333, 480, 600, 720, 1080, 1234, 2160}) {
            const int factor = std::max(1, (output + source - 1) / source);
            const auto taps = host::scale_taps(source, factor, output);
            ASSERT_EQ(taps.size(), std::size_t(output));
            for (int o = 0; o < output; ++o) {
                const double u = reference_position(o, source * factor, output);
                const int t0 = int(std::floor(u));
                const int t1 = std::min(t0 + 1, source * factor - 1);
                const double f = u - t0;
                const auto& tap = taps[std::size_t(o)];
                SCOPED_TRACE(testing::Message() << source << " -> " << output << " at " << o);
                ASSERT_EQ(tap.first, t0 / factor);
                // Texels cut from one source pixel have one colour, so mixing them changes nothing
                // and the weight must be 0. For 200 -> 240 the factor is 2: output 0 lies at 0.33,
                // between texels 0 and 1, both of pixel 0. Output 2 lies at 3.67, between texels 3
                // and 4 of pixels 1 and 2, and 0.667 * 256 = 170.67 demands weight 171.
                if (t0 / factor == t1 / factor || std::lround(f * 256) == 0) {
                    ASSERT_EQ(tap.weight, 0);
                } else {
                    ASSERT_EQ(tap.second, t1 / factor);
                    ASSERT_NEAR(tap.weight, f * 256, 0.5 + 1e-9);
                }
            }
        }
    }
}

TEST(Scanout, AWholeMultipleRepeatsEachPixelWithoutMixing) {
    const auto taps = host::scale_taps(320, 3, 960);
    // Output 2 sits on texel 2, whose right neighbour belongs to pixel 1. The comparison covers
    // the whole tap, so second must repeat first when nothing is mixed.
    for (int o = 0; o < 960; ++o) EXPECT_EQ(taps[std::size_t(o)], (host::Tap{o / 3, o / 3, 0})) << o;
}

TEST(Scanout, BlendMixesEachChannel) {
    EXPECT_EQ(host::blend(0xFF102030u, 0xFF908070u, 0), 0xFF102030u);
    EXPECT_EQ(host::blend(0xFF000000u, 0xFFFEFEFEu, 128), 0xFF7F7F7Fu);
    // The weight is the second colour's share of 256, and fractions are dropped: 255 * 192 / 256 =
    // 191.25 gives BF, 255 * 64 / 256 = 63.75 gives 3F.
    EXPECT_EQ(host::blend(0xFFFF0000u, 0xFF0000FFu, 64), 0xFFBF003Fu);
}

// The CPU's scaling against the reference computed in floating point.
TEST(Scanout, TheScalerMatchesTheReferenceAtSeveralWindowSizes) {
    std::mt19937 random(5);
    std::vector<std::uint8_t> indices(320 * 200);
    for (auto& index : indices) index = std::uint8_t(random() % 256);
    host::ArgbPalette palette{};
    for (auto& colour : palette) colour = 0xFF000000u | (random() & 0xFFFFFFu);

    for (const Size output :
         {Size{640, 480}, Size{960, 720}, Size{1440, 1080}, Size{500, 375}, Size{200, 150}, Size{640, 400}}) {
        SCOPED_TRACE(testing::Message() << output.width << "x" << output.height);
        const Rect box{0, 0, output.width, output.height};
        const Size pre = host::prescale(box, {1 << 20, 1 << 20});
        host::Scaler scaler;
        scaler.configure(output, pre);
        const int pitch = output.width * 4;
        std::vector<std::uint8_t> out(std::size_t(pitch) * output.height);
        scaler.scale(indices, palette, out.data(), pitch);

        const int kx = pre.width / 320, ky = pre.height / 200;
        // Reads the pre-scaled picture without building it: dividing by the factors leads back to
        // the source pixel. At 640 x 480 they are 2 and 3, so texel (5, 7) is pixel (2, 2).
        auto texel = [&](int tx, int ty, int shift) {
            return double((palette[indices[std::size_t(ty / ky) * 320 + tx / kx]] >> shift) & 0xFF);
        };
        int worst = 0;
        for (int y = 0; y < output.height; ++y) {
            const double v = reference_position(y, pre.height, output.height);
            const int y0 = int(v), y1 = std::min(y0 + 1, pre.height - 1);
            for (int x = 0; x < output.width; ++x) {
                const double u = reference_position(x, pre.width, output.width);
                const int x0 = int(u), x1 = std::min(x0 + 1, pre.width - 1);
                std::uint32_t pixel;
                std::memcpy(&pixel, out.data() + std::size_t(y) * pitch + std::size_t(x) * 4, 4);
                for (const int shift : {0, 8, 16}) {
                    const double fx = u - x0, fy = v - y0;
                    const double top = texel(x0, y0, shift) * (1 - fx) + texel(x1, y0, shift) * fx;
                    const double bottom = texel(x0, y1, shift) * (1 - fx) + texel(x1, y1, shift) * fx;
                    const double expected = top * (1 - fy) + bottom * fy;
                    // Each difference is rounded before it counts, so one just under 2.5 still
                    // passes as 2.
                    worst = std::max(worst, int(std::lround(std::abs(double((pixel >> shift) & 0xFF) - expected))));
                }
                ASSERT_EQ(pixel >> 24, 0xFFu);
            }
        }
        // Weights in 1/256 and two truncations: within 2 of the exact mix.
        EXPECT_LE(worst, 2);
    }
}

}  // namespace
