// The smooth renderer against the program's own picture and its own
// promises: at the exact picture's size and framing its terrain and sky lie
// where the program's do over a varied flight; the horizon sits on the
// program's row at any pitch; wider and taller outputs see more at the same
// scale; the camera's interpolation takes the short way round; every walk
// and any number of threads draw the same picture; every size is drawn
// whole; no frame allocates once its size is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "program/render/render.h"
#include "smooth/smooth.h"
#include "terrain/terrain.h"
#ifndef FLYOVER_NO_ALLOCATION_COUNT
#include "tests/support/allocation_count.h"
#endif
#include "tests/support/reference_render.h"

namespace {

using smooth::Camera;
using smooth::Renderer;
using smooth::Size;

constexpr std::size_t kCells = 512 * 512;
constexpr Size kExact{320, 200};
constexpr Size kSquare{320, 200};  // the exact picture's shape with square pixels
constexpr Size kCrt{320, 240};     // its shape on a 4:3 screen

// The sky is the one colour without an opaque alpha byte: any mix of
// terrain colours is opaque, so a pixel tells which it is.
constexpr std::uint32_t kSky = 0x00000000u;
bool is_sky(std::uint32_t pixel) { return pixel >> 24 != 0xff; }

struct World {
    terrain::Maps maps = terrain::generate(terrain::kDefaultSeed);
    smooth::Palette palette{};
    World() {
        palette[0] = kSky;
        for (std::size_t i = 1; i < 256; ++i)
            palette[i] = 0xff000000u | std::uint32_t{maps.palette[i].red} << 16 |
                         std::uint32_t{maps.palette[i].green} << 8 | maps.palette[i].blue;
    }
    smooth::Maps view() const { return {maps.heights, maps.colors}; }
    int ground(int x, int y) const { return maps.heights[std::size_t(y & 511) * 512 + std::size_t(x & 511)] * 8; }
};

const World& world() {
    static const World w;
    return w;
}

struct Picture {
    Size size;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(size.width) + std::size_t(x)]; }
};

Picture draw(Renderer& renderer, const Camera& camera, Size size, Size shape = kCrt) {
    Picture picture{size, std::vector<std::uint32_t>(std::size_t(size.width) * std::size_t(size.height), 0x12345678u)};
    renderer.draw(camera, size, shape, picture.pixels.data(), size.width);
    return picture;
}

Renderer renderer_of(const World& w = world()) {
    Renderer renderer;
    renderer.set_maps(w.view(), w.palette);
    return renderer;
}

// The program's picture from a whole-numbered camera: true where terrain is painted.
std::vector<bool> exact_ground(int x, int y, int z, int pitch, int heading) {
    Build_Tables();
    std::vector<std::uint8_t> frame(320 * 200, 0);
    testing_support::reference_render(world().maps.heights.data(), world().maps.colors.data(), x, y, z, pitch, heading,
                                      frame.data());
    std::vector<bool> ground(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) ground[i] = frame[i] != 0;  // the maps never use colour 0
    return ground;
}

// The first terrain row of each column, the column's height if none.
std::vector<int> first_ground_rows(const Picture& picture) {
    std::vector<int> rows(std::size_t(picture.size.width), picture.size.height);
    for (int x = 0; x < picture.size.width; ++x)
        for (int y = 0; y < picture.size.height; ++y)
            if (!is_sky(picture.at(x, y))) {
                rows[std::size_t(x)] = y;
                break;
            }
    return rows;
}

TEST(SmoothSilhouette, AgreesWithTheExactPictureOverAVariedFlight) {
    Renderer renderer = renderer_of();
    // Every heading, the map's edges and corners as well as its middle,
    // the horizon from the top row to the bottom, low over the ground and
    // at the ceiling.
    const int spots[][2] = {{0, 0}, {511, 3}, {5, 508}, {256, 256}, {100, 400}, {510, 255}, {300, 1}, {37, 171}};
    const int pitches[] = {1, 40, 80, 120, 160, 200};
    std::int64_t agreeing = 0, total = 0;
    double worst = 1;
    for (int i = 0; i < 96; ++i) {
        const int heading = i * 20;
        const int x = spots[i % 8][0], y = spots[i % 8][1];
        const int pitch = pitches[i % 6];
        const int z = i % 3 == 0 ? 1000 : i % 3 == 1 ? std::clamp(world().ground(x, y) + 40, 50, 1000) : 700;
        const std::vector<bool> exact = exact_ground(x, y, z, pitch, heading);
        const Picture smooth = draw(renderer, smooth::camera_of(x, y, z, pitch, heading), kExact, kSquare);
        std::int64_t same = 0;
        for (int row = 0; row < 200; ++row)
            for (int column = 0; column < 320; ++column)
                same += exact[std::size_t(row) * 320 + std::size_t(column)] != is_sky(smooth.at(column, row));
        agreeing += same;
        total += 320 * 200;
        worst = std::min(worst, double(same) / (320 * 200));
    }
    const double agreement = double(agreeing) / double(total);
    std::printf("silhouette agreement %.2f%% (worst frame %.2f%%)\n", 100 * agreement, 100 * worst);
    EXPECT_GE(agreement, 0.95);
    EXPECT_GE(worst, 0.85);
}

// A level plain just below the eye: the ground begins on the row below the
// horizon, the program's row pitch - 1, scaled into the output.
TEST(SmoothHorizon, SitsOnTheExactPicturesRowAtEveryPitch) {
    World plain;
    std::fill(plain.maps.heights.begin(), plain.maps.heights.end(), std::uint8_t{50});
    Renderer renderer = renderer_of(plain);
    struct Case {
        Size size;
        Size shape;
    };
    const Case cases[] = {{kExact, kSquare}, {{1920, 1080}, kCrt}, {{640, 960}, kCrt}, {{1000, 1000}, kSquare}};
    for (const Case& c : cases)
        for (const int pitch : {-30, 1, 2, 80, 199, 200, 201, 350}) {
            const Picture picture = draw(renderer, {100.5, 200.25, 401, double(pitch), 333}, c.size, c.shape);
            const smooth::Framing f = smooth::framing(c.size, c.shape);
            const double row_height = f.height / 200;
            // The level ray runs through the centre of exact row pitch - 1:
            // the first output row whose centre lies below that is ground.
            const double level = f.top + (pitch - 0.5) * row_height;
            const int expected = std::clamp(int(std::ceil(level - 0.5)), 0, c.size.height);
            for (const int row : first_ground_rows(picture))
                ASSERT_NEAR(row, expected, 1) << c.size.width << "x" << c.size.height << " pitch " << pitch;
        }
}

TEST(SmoothHorizon, FarOffTheOutputGivesAllSkyOrAllGround) {
    Renderer renderer = renderer_of();
    const double pitches[] = {1e6, 1e9, double(INT_MAX), -1e6, -1e9, double(INT_MIN)};
    for (const std::string& walk : Renderer::walks()) {
        ASSERT_TRUE(renderer.use_walk(walk));
        for (const double pitch : pitches)
            for (const double z : {50.0, 700.0, 1000.0}) {
                const Picture picture = draw(renderer, {256, 256, z, pitch, 480}, {64, 48});
                const bool sky = pitch > 0;
                for (const std::uint32_t pixel : picture.pixels)
                    ASSERT_EQ(is_sky(pixel), sky) << walk << " pitch " << pitch << " altitude " << z;
            }
    }
}

// The eye below the ground under it sees that ground everywhere, as the
// program fills its picture from the cell under the eye.
TEST(SmoothHorizon, AnEyeInsideTheGroundSeesOnlyGround) {
    Renderer renderer = renderer_of();
    const int ground = world().ground(256, 256);
    const Picture picture = draw(renderer, smooth::camera_of(256, 256, ground - 20, 80, 480), {160, 100});
    for (const std::uint32_t pixel : picture.pixels) ASSERT_FALSE(is_sky(pixel));
}

TEST(SmoothCamera, IsTheFramesValuesInTheirUnits) {
    EXPECT_EQ(smooth::camera_of(1, 2, 3, 4, 5), (Camera{1, 2, 3, 4, 5}));
}

TEST(SmoothCamera, InterpolatesTheShortWayRound) {
    const Camera a{511, 10, 300, 80, 1910};
    const Camera b{0, 509, 340, 90, 10};
    EXPECT_EQ(smooth::interpolate(a, b, 0), a);
    EXPECT_EQ(smooth::interpolate(a, b, 1), b);
    const Camera half = smooth::interpolate(a, b, 0.5);
    // One cell over the map's edge, not across the map; 20 units through
    // the turn's end, not 1900 back.
    EXPECT_DOUBLE_EQ(std::fmod(half.x, 512), 511.5);
    EXPECT_DOUBLE_EQ(std::fmod(half.y + 512, 512), 3.5);
    EXPECT_DOUBLE_EQ(half.z, 320);
    EXPECT_DOUBLE_EQ(half.pitch, 85);
    EXPECT_DOUBLE_EQ(std::fmod(half.heading, 1920), 0);
    const Camera quarter = smooth::interpolate(a, b, 0.25);
    EXPECT_DOUBLE_EQ(quarter.heading, 1915);
    // A pitch that wraps past the 32-bit range goes the short way too.
    const Camera over = smooth::interpolate({0, 0, 0, double(INT_MAX), 0}, {0, 0, 0, double(INT_MIN), 0}, 0.5);
    EXPECT_DOUBLE_EQ(over.pitch, double(INT_MAX) + 0.5);
}

TEST(SmoothFraming, CentresTheExactPictureAtItsShape) {
    struct Case {
        Size size, shape;
        smooth::Framing expected;
    };
    const Case cases[] = {
        {kExact, kSquare, {0, 0, 320, 200}},           // the exact picture itself
        {{320, 240}, kCrt, {0, 0, 320, 240}},          // on a 4:3 screen
        {{1920, 1080}, kCrt, {240, 0, 1440, 1080}},    // wider: more to the sides
        {{1080, 1920}, kCrt, {0, 555, 1080, 810}},     // taller: more above and below
        {{1920, 1080}, kSquare, {96, 0, 1728, 1080}},  // square pixels, wider
        {{640, 800}, kSquare, {0, 200, 640, 400}},     // square pixels, taller
        {{1, 1}, kCrt, {0, 0.125, 1, 0.75}},           // smaller than a pixel of it
    };
    for (const Case& c : cases) {
        const smooth::Framing f = smooth::framing(c.size, c.shape);
        EXPECT_DOUBLE_EQ(f.left, c.expected.left) << c.size.width << "x" << c.size.height;
        EXPECT_DOUBLE_EQ(f.top, c.expected.top) << c.size.width << "x" << c.size.height;
        EXPECT_DOUBLE_EQ(f.width, c.expected.width) << c.size.width << "x" << c.size.height;
        EXPECT_DOUBLE_EQ(f.height, c.expected.height) << c.size.width << "x" << c.size.height;
    }
}

// The largest difference of one channel between two pixels.
int distance(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)));
    return most;
}

// The share of pixels of `a` and `b` (same size) within `tolerance` of each other.
double close_share(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int tolerance) {
    std::size_t close = 0;
    for (std::size_t i = 0; i < a.size(); ++i) close += distance(a[i], b[i]) <= tolerance;
    return double(close) / double(a.size());
}

// The share of pixels of the output of `size` found in a larger output's
// rectangle from (left, top), within `tolerance`.
double share_inside(Size size, Size larger, int left, int top, int tolerance) {
    Renderer renderer = renderer_of();
    const Camera camera{200.3, 100.7, 650, 70, 1234.5};
    const Picture small = draw(renderer, camera, size);
    const Picture large = draw(renderer, camera, larger);
    std::vector<std::uint32_t> inside;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) inside.push_back(large.at(x + left, y + top));
    return close_share(inside, small.pixels, tolerance);
}

// A wider output is the narrower one with more at its sides, pixel for
// pixel: the same angle per pixel, the same rows.
TEST(SmoothFraming, AWiderOutputWidensTheFieldAtTheSameScale) {
    EXPECT_GE(share_inside({960, 720}, {1600, 720}, 320, 0, 0), 0.999);
}

// A taller output is the shorter one with more above and below (its
// steps begin nearer the eye, which may shade a run a little otherwise).
TEST(SmoothFraming, ATallerOutputSeesMoreAboveAndBelow) {
    EXPECT_GE(share_inside({960, 720}, {960, 1000}, 0, 140, 12), 0.99);
}

std::vector<Camera> sample_cameras() {
    return {{256, 256, 700, 80, 480},     {3.5, 508.25, 200, 120, 1917.5}, {100, 400, 1000, 1, 100},
            {400.9, 20.1, 120, 200, 960}, {256, 256, 700, -120, 480},      {256, 256, 700, 330, 480}};
}

TEST(SmoothWalks, EveryVectorWalkDrawsTheScalarWalksPicture) {
    const std::vector<std::string> walks = Renderer::walks();
    ASSERT_EQ(walks.back(), "scalar");
    if (walks.size() == 1) GTEST_SKIP() << "this processor has no vector walk the build knows";
    Renderer scalar = renderer_of(), vector = renderer_of();
    ASSERT_TRUE(scalar.use_walk("scalar"));
    for (const std::string& walk : walks) {
        ASSERT_TRUE(vector.use_walk(walk));
        EXPECT_EQ(vector.walk(), walk);
        for (const Camera& camera : sample_cameras()) {
            const Picture a = draw(scalar, camera, {1280, 720}), b = draw(vector, camera, {1280, 720});
            EXPECT_GE(close_share(a.pixels, b.pixels, 4), 0.99) << walk;
        }
    }
    EXPECT_FALSE(vector.use_walk("no such walk"));
    EXPECT_EQ(vector.walk(), walks.back());
}

TEST(SmoothThreads, AnyNumberOfThreadsDrawsTheSamePicture) {
    Renderer renderer = renderer_of();
    for (const Camera& camera : sample_cameras()) {
        renderer.set_threads(1);
        const Picture one = draw(renderer, camera, {1000, 600});
        for (const int threads : {2, 3, 8}) {
            renderer.set_threads(threads);
            EXPECT_EQ(draw(renderer, camera, {1000, 600}).pixels, one.pixels) << threads << " threads";
        }
    }
}

// Every pixel of every size is drawn, and none beyond the rows' width.
TEST(SmoothSizes, EverySizeIsDrawnWhole) {
    Renderer renderer = renderer_of();
    renderer.set_threads(3);
    const Size sizes[] = {{1, 1}, {2, 3}, {17, 5}, {320, 200}, {333, 77}, {5, 900}, {1920, 1080}, {3840, 2160}};
    for (const Size size : sizes) {
        const int stride = size.width + 7;
        std::vector<std::uint32_t> pixels(std::size_t(stride) * std::size_t(size.height), 0x12345678u);
        renderer.draw({256, 256, 700, 80, 480}, size, kCrt, pixels.data(), stride);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < stride; ++x)
                ASSERT_EQ(pixels[std::size_t(y) * std::size_t(stride) + std::size_t(x)] == 0x12345678u, x >= size.width)
                    << size.width << "x" << size.height << " at " << x << "," << y;
    }
}

TEST(SmoothMaps, NewMapsChangeThePicture) {
    Renderer renderer = renderer_of();
    const Camera camera{256, 256, 700, 80, 480};
    const Picture first = draw(renderer, camera, {320, 240});
    World other;
    for (std::uint8_t& h : other.maps.heights) h = std::uint8_t(255 - h);
    renderer.set_maps(other.view(), other.palette);
    EXPECT_LT(close_share(draw(renderer, camera, {320, 240}).pixels, first.pixels, 0), 0.5);
    renderer.set_maps(world().view(), world().palette);
    EXPECT_EQ(draw(renderer, camera, {320, 240}).pixels, first.pixels);
}

TEST(SmoothMaps, BeforeAnyMapsTheOutputIsSky) {
    Renderer renderer;
    const Picture picture = draw(renderer, {}, {40, 30});
    for (const std::uint32_t pixel : picture.pixels) ASSERT_EQ(pixel, 0u);
}

#ifndef FLYOVER_NO_ALLOCATION_COUNT
TEST(SmoothAllocation, AFrameAllocatesNothingOnceItsSizeIsKnown) {
    Renderer renderer = renderer_of();
    renderer.set_threads(4);
    std::vector<std::uint32_t> pixels(1920 * 1080);
    renderer.draw({256, 256, 700, 80, 480}, {1920, 1080}, kCrt, pixels.data(), 1920);
    for (const Camera& camera : sample_cameras()) {
        EXPECT_EQ(testing_support::allocations_during([&] {
                      renderer.draw(camera, {1920, 1080}, kCrt, pixels.data(), 1920);
                  }),
                  0);
        EXPECT_EQ(testing_support::allocations_during([&] {
                      renderer.draw(camera, {1280, 720}, kCrt, pixels.data(), 1280);
                  }),
                  0);
    }
}
#endif

}  // namespace
