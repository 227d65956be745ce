#include "media/gif.h"
#include "media/gif_lzw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/media/gif_decode.h"
#include "tests/support/bmp.h"
#include "tests/support/files.h"

namespace {

using testing_support::decode_gif;
using testing_support::DecodedGif;
using testing_support::TempDir;

constexpr int kWidth = 40;
constexpr int kHeight = 30;
using Pixels = std::vector<std::uint8_t>;

Pixels gradient() {
    Pixels p(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) p[std::size_t(y * kWidth + x)] = std::uint8_t(x + 3 * y);
    return p;
}

Pixels with_block(Pixels p, int left, int top, int width, int height, std::uint8_t value) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) p[std::size_t(y * kWidth + x)] = value;
    return p;
}

// Every index appears among the pixels that change.
Pixels every_index(const Pixels& before) {
    Pixels p(before.size());
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint8_t(i * 7);
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] == before[i]) p[i] = std::uint8_t(p[i] + 1);
    return p;
}

media::Palette palette(int seed) {
    media::Palette p{};
    for (int i = 0; i < 256; ++i) p[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(i * seed), std::uint8_t(255 - i)};
    return p;
}

struct Step {
    Pixels pixels;
    media::Palette palette;
    std::uint64_t time;
};

// The images a viewer should show: the frames, less each frame that only
// repeats the one before, with delays up to the next shown frame.
struct Shown {
    Pixels pixels;
    media::Palette palette;
    int delay;
};

std::vector<Shown> expected_images(const std::vector<Step>& steps, std::uint64_t end) {
    std::vector<Shown> shown;
    std::uint64_t start = 0;
    for (const auto& step : steps) {
        if (!shown.empty() && shown.back().pixels == step.pixels && shown.back().palette == step.palette) continue;
        if (!shown.empty()) shown.back().delay = int(step.time - start);
        shown.push_back({step.pixels, step.palette, 0});
        start = step.time;
    }
    if (!shown.empty()) shown.back().delay = int(end - start);
    return shown;
}

DecodedGif record(const std::string& path, const std::vector<Step>& steps, std::uint64_t end, int threads) {
    std::string error;
    auto gif = media::GifAnimation::create(path, {kWidth, kHeight, threads}, error);
    EXPECT_TRUE(gif) << error;
    if (!gif) return {};
    for (const auto& step : steps) gif->add_frame(step.pixels, step.palette, step.time);
    EXPECT_TRUE(gif->finish(end, error)) << error;
    return decode_gif(path);
}

void expect_shows(const DecodedGif& gif, const std::vector<Shown>& shown, const media::Palette& global) {
    ASSERT_EQ(gif.error, "");
    EXPECT_EQ(gif.width, kWidth);
    EXPECT_EQ(gif.height, kHeight);
    EXPECT_TRUE(gif.has_global);
    EXPECT_EQ(gif.global, global);
    EXPECT_TRUE(gif.loops_forever);
    ASSERT_EQ(gif.images.size(), shown.size());
    for (std::size_t n = 0; n < shown.size(); ++n) {
        const auto& image = gif.images[n];
        SCOPED_TRACE("image " + std::to_string(n));
        EXPECT_EQ(image.indices, shown[n].pixels);
        std::vector<media::Rgb> colors;
        for (const auto index : shown[n].pixels) colors.push_back(shown[n].palette[index]);
        EXPECT_EQ(image.colors, colors);
        EXPECT_EQ(image.palette, shown[n].palette);
        EXPECT_EQ(image.local_palette, shown[n].palette != global);
        EXPECT_EQ(image.delay, shown[n].delay);
        EXPECT_EQ(image.disposal, DISPOSE_DO_NOT);
    }
}

class GifAnimationTest : public ::testing::TestWithParam<int> {
protected:
    TempDir dir;
    std::string path = (dir / "out.gif").string();
};

TEST_P(GifAnimationTest, PlaysBackEveryFrameWithItsPaletteAndDelay) {
    const auto a = palette(1), b = palette(3);
    const Pixels f0 = gradient();
    const Pixels f1 = with_block(f0, 5, 7, 4, 3, 200);
    const Pixels f2 = with_block(with_block(f1, 0, 0, 1, 1, 100), kWidth - 1, kHeight - 1, 1, 1, 9);
    const Pixels f3 = every_index(f2);
    const Pixels f4 = with_block(f3, 10, 10, 3, 3, 77);
    const std::vector<Step> steps = {
        {f0, a, 0},  {f1, a, 5},  {f1, a, 11},               // a repeat only lengthens the frame before
        {f2, a, 16}, {f3, a, 22}, {f4, a, 27}, {f4, b, 33},  // a new palette on the same pixels
        {f3, b, 38}, {f3, a, 44}, {f3, a, 49},
    };
    const auto gif = record(path, steps, 55, GetParam());
    expect_shows(gif, expected_images(steps, 55), a);
    if (HasFailure()) return;
    EXPECT_EQ(gif.total_delay, 55u);

    // A change stores its bounding rectangle, the untouched pixels in it left out.
    const auto& small = gif.images[1];
    EXPECT_EQ((std::vector{small.left, small.top, small.width, small.height}), (std::vector{5, 7, 4, 3}));
    EXPECT_NE(gif.images[2].transparent, -1);
    EXPECT_EQ((std::vector{gif.images[2].width, gif.images[2].height}), (std::vector{kWidth, kHeight}));
    // No index is free when the changes use them all: drawn whole.
    EXPECT_EQ(gif.images[3].transparent, -1);
    // A frame after a change of palette is drawn whole, without transparency.
    for (const std::size_t n : {std::size_t{5}, std::size_t{7}}) {
        EXPECT_EQ(gif.images[n].width * gif.images[n].height, kWidth * kHeight) << n;
        EXPECT_EQ(gif.images[n].transparent, -1) << n;
    }
}

TEST_P(GifAnimationTest, AFrameNeverShownGivesWayToTheNext) {
    const auto a = palette(1);
    const Pixels f0 = gradient(), f1 = with_block(f0, 1, 1, 2, 2, 250), f2 = with_block(f0, 30, 20, 5, 5, 251);
    const auto gif = record(path, {{f0, a, 0}, {f1, a, 6}, {f2, a, 6}}, 12, GetParam());
    expect_shows(gif, {{f0, a, 6}, {f2, a, 6}}, a);
}

TEST_P(GifAnimationTest, ADelayTooLongForOneImageContinuesIn1x1Images) {
    const auto a = palette(1);
    const Pixels f0 = gradient(), f1 = with_block(f0, 2, 2, 2, 2, 99);
    const std::uint64_t long_time = 2 * media::kMaxGifDelay + 100;
    const auto gif = record(path, {{f0, a, 0}, {f1, a, long_time}}, long_time + 5, GetParam());
    const int max = int(media::kMaxGifDelay);
    expect_shows(gif, {{f0, a, max}, {f0, a, max}, {f0, a, 100}, {f1, a, 5}}, a);
    if (HasFailure()) return;
    EXPECT_EQ(gif.images[1].width * gif.images[1].height, 1);
    EXPECT_EQ(gif.images[2].width * gif.images[2].height, 1);
}

TEST_P(GifAnimationTest, ManyFramesKeepTheirOrder) {
    const auto a = palette(1);
    std::vector<Step> steps;
    Pixels p = gradient();
    for (int n = 0; n < 60; ++n) {
        p = with_block(p, (n * 7) % (kWidth - 5), (n * 3) % (kHeight - 5), 5, 5, std::uint8_t(n));
        steps.push_back({p, a, std::uint64_t(n) * 5});
    }
    expect_shows(record(path, steps, 300, GetParam()), expected_images(steps, 300), a);
}

// No worker (the caller compresses every image), one, and three.
INSTANTIATE_TEST_SUITE_P(Threads, GifAnimationTest, ::testing::Values(0, 1, 3),
                         [](const auto& info) { return std::to_string(info.param) + "_threads"; });

TEST(GifAnimation, NoFramesMakeOneBlackPicture) {
    TempDir dir;
    const auto path = (dir / "empty.gif").string();
    std::string error;
    auto gif = media::GifAnimation::create(path, {kWidth, kHeight, 1}, error);
    ASSERT_TRUE(gif) << error;
    ASSERT_TRUE(gif->finish(0, error)) << error;
    expect_shows(decode_gif(path), {{Pixels(kWidth * kHeight, 0), media::Palette{}, 1}}, media::Palette{});
}

TEST(GifAnimation, AnUnfinishedAnimationIsFinishedWhenDestroyed) {
    TempDir dir;
    const auto path = (dir / "dropped.gif").string();
    const auto a = palette(1);
    const Pixels f0 = gradient(), f1 = with_block(f0, 3, 4, 5, 6, 1);
    {
        std::string error;
        auto gif = media::GifAnimation::create(path, {kWidth, kHeight, 2}, error);
        ASSERT_TRUE(gif) << error;
        gif->add_frame(f0, a, 0);
        gif->add_frame(f1, a, 5);
    }
    expect_shows(decode_gif(path), {{f0, a, 5}, {f1, a, 10}}, a);
}

TEST(GifAnimation, AFileThatCannotBeCreatedFailsAtOnce) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(media::GifAnimation::create((dir / "missing" / "out.gif").string(), {kWidth, kHeight, 1}, error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(GifAnimation, AWriteFailureIsReportedByFinish) {
    if (!testing_support::full_device_present()) GTEST_SKIP() << "no /dev/full device here";
    std::string error;
    auto gif = media::GifAnimation::create("/dev/full", {kWidth, kHeight, 1}, error);
    ASSERT_TRUE(gif) << error;
    gif->add_frame(gradient(), palette(1), 0);
    EXPECT_FALSE(gif->finish(5, error));
    EXPECT_EQ(error, "No space left on device");
}

}  // namespace

// Whole frames whose compression fills the string table many times over
// (white noise: every code width, a clear whenever the table is full), one
// colour throughout (the longest strings), and noise again over it.
TEST(GifAnimation, FullFramesOfNoiseAndOfOneColourReadBackExactly) {
    TempDir dir;
    const std::string path = (dir / "noise.gif").string();
    constexpr int width = 320, height = 200;
    std::mt19937 random(14);
    Pixels noise(width * height), other(width * height), flat(width * height, 37);
    for (auto& p : noise) p = std::uint8_t(random());
    for (auto& p : other) p = std::uint8_t(random() % 7);
    std::string error;
    auto gif = media::GifAnimation::create(path, {width, height, 2}, error);
    ASSERT_TRUE(gif) << error;
    const auto a = palette(1);
    gif->add_frame(noise, a, 0);
    gif->add_frame(flat, a, 5);
    gif->add_frame(other, a, 10);
    ASSERT_TRUE(gif->finish(15, error)) << error;
    const DecodedGif decoded = decode_gif(path);
    ASSERT_EQ(decoded.error, "");
    ASSERT_EQ(decoded.images.size(), 3u);
    EXPECT_EQ(decoded.images[0].indices, noise);
    EXPECT_EQ(decoded.images[1].indices, flat);
    EXPECT_EQ(decoded.images[2].indices, other);
}

// A compressor's table starts each image (and each run after a full
// table) empty by moving on to its next generation, of 4095, and is
// emptied once they are used up. Thousands of images of noise through one
// compressor, past that point: an old string matched by mistake would
// show in the picture read back.
TEST(GifAnimation, ImagesPastTheTablesLastGenerationReadBackExactly) {
    TempDir dir;
    const std::string path = (dir / "generations.gif").string();
    constexpr int width = 40, height = 30, frames = 4400;
    std::mt19937 random(4095);
    std::vector<Pixels> noise(frames, Pixels(width * height));
    for (auto& frame : noise)
        for (auto& p : frame) p = std::uint8_t(random());
    std::string error;
    auto gif = media::GifAnimation::create(path, {width, height, 0}, error);
    ASSERT_TRUE(gif) << error;
    const auto a = palette(1);
    for (int n = 0; n < frames; ++n) gif->add_frame(noise[std::size_t(n)], a, std::uint64_t(n) * 5);
    ASSERT_TRUE(gif->finish(std::uint64_t(frames) * 5, error)) << error;
    const DecodedGif decoded = decode_gif(path);
    ASSERT_EQ(decoded.error, "");
    ASSERT_EQ(decoded.images.size(), std::size_t(frames));
    for (int n = 0; n < frames; ++n)
        ASSERT_TRUE(decoded.images[std::size_t(n)].indices == noise[std::size_t(n)]) << "image " << n;
}

// One image of `width` x 1 pixels, read back.
DecodedGif record_row(const std::string& path, const Pixels& pixels) {
    std::string error;
    auto gif = media::GifAnimation::create(path, {int(pixels.size()), 1, 0}, error);
    EXPECT_TRUE(gif) << error;
    if (!gif) return {};
    gif->add_frame(pixels, palette(1), 0);
    EXPECT_TRUE(gif->finish(5, error)) << error;
    return decode_gif(path);
}

// The compressor cuts a large image into runs, each after a clear code:
// lengths that leave pixels over, one pixel short of splitting and just
// split; noise (tables full and cleared within every run), one colour (a
// string running across the cuts) and stripes.
TEST(GifAnimation, ImagesOfEveryLengthAroundTheCutsReadBackExactly) {
    TempDir dir;
    const std::string path = (dir / "row.gif").string();
    std::mt19937 random(41);
    for (const std::size_t length : {1u, 2u, 3u, 4095u, 4096u, 4097u, 4098u, 12290u, 64001u, 65535u}) {
        Pixels noise(length), flat(length, 200), stripes(length);
        for (auto& p : noise) p = std::uint8_t(random());
        for (std::size_t i = 0; i < length; ++i) stripes[i] = std::uint8_t(i / 37 % 3 * 50);
        const char* kinds[] = {"noise", "one colour", "stripes"};
        const Pixels* all[] = {&noise, &flat, &stripes};
        for (int kind = 0; kind < 3; ++kind) {
            const Pixels* pixels = all[kind];
            SCOPED_TRACE(std::to_string(length) + " pixels of " + kinds[kind]);
            const DecodedGif gif = record_row(path, *pixels);
            ASSERT_EQ(gif.error, "");
            ASSERT_EQ(gif.images.size(), 1u);
            EXPECT_TRUE(gif.images[0].indices == *pixels);
        }
    }
}

// Stretches of one colour too short to be sent whole after another colour
// are left to the steps, and the runs' cuts may fall anywhere in them:
// at every offset from a stretch's first pixel to its last.
TEST(GifAnimation, CutsInsideStretchesLeftToTheStepsReadBackExactly) {
    TempDir dir;
    const std::string path = (dir / "row.gif").string();
    std::mt19937 random(43);
    for (std::size_t length = 13000; length < 13000 + 3 * 101; ++length) {
        Pixels pixels(length);
        for (std::size_t i = 0; i < length; ++i)
            pixels[i] = i % 101 == 100 ? std::uint8_t(random()) : std::uint8_t(i / 101 % 200 + 1);
        SCOPED_TRACE(std::to_string(length) + " pixels");
        const DecodedGif gif = record_row(path, pixels);
        ASSERT_EQ(gif.error, "");
        ASSERT_EQ(gif.images.size(), 1u);
        ASSERT_TRUE(gif.images[0].indices == pixels);
    }
}

// The codes are the same whichever compiler built the encoder (each is
// given the steps' choices in the form it makes conditional moves of), and
// the same as before that was so: a digest of the compressed images, over
// images that fill and clear the tables, with stretches sent whole and
// left to the steps and cuts inside them, one small enough to be one run,
// and through later generations of the tables. A change meant to change
// the codes writes the new digest here.
TEST(GifLzw, SendsTheSameCodesWhicheverCompilerBuiltIt) {
    std::mt19937 random(11);
    Pixels noise(65535), few(64000), mixed(64000), small(3000);
    for (auto& p : noise) p = std::uint8_t(random());
    for (auto& p : few) p = std::uint8_t(random() % 5);
    for (std::size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = i % 9000 < 700 ? 7 : i % 101 < 60 ? std::uint8_t(i / 101 % 200 + 1) : std::uint8_t(random());
    for (auto& p : small) p = std::uint8_t(random() % 7);
    media::GifLzw lzw;
    std::vector<std::uint8_t> out;
    std::uint64_t digest = 14695981039346656037u;  // FNV-1a
    for (int round = 0; round < 3; ++round)
        for (const Pixels* image : {&noise, &few, &mixed, &small}) {
            lzw.compress(*image, out);
            for (const std::uint8_t byte : out) digest = (digest ^ byte) * 1099511628211u;
        }
    EXPECT_EQ(digest, 0x8a130822ad2ac0beu);
}

// The transparent index of the image before is drawn by the next one's
// changes: another index is found, and both read back exactly.
TEST(GifAnimation, ATransparentIndexThatBecomesDrawnIsReplaced) {
    TempDir dir;
    const std::string path = (dir / "swap.gif").string();
    const auto a = palette(1);
    const Pixels f0(kWidth * kHeight, 9);
    const Pixels f1 = with_block(with_block(f0, 0, 0, 4, 4, 0), 20, 20, 2, 2, 3);  // index 0 drawn
    DecodedGif first = record(path, {{f0, a, 0}, {f1, a, 5}}, 10, 0);
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(first.images.size(), 2u);
    const int used = first.images[1].transparent;
    ASSERT_GT(used, 0);  // not 0, which is drawn
    // Now draw that index too, and 0 again.
    const Pixels f2 = with_block(with_block(f1, 10, 10, 3, 3, std::uint8_t(used)), 30, 5, 2, 2, 0);
    const std::vector<Step> steps = {{f0, a, 0}, {f1, a, 5}, {f2, a, 10}};
    const auto gif = record(path, steps, 15, 0);
    expect_shows(gif, expected_images(steps, 15), a);
    if (HasFailure()) return;
    EXPECT_NE(gif.images[2].transparent, used);
    EXPECT_NE(gif.images[2].transparent, 0);
    EXPECT_NE(gif.images[2].transparent, -1);
}

// Changes inside a rectangle that draw every index leave none to be
// transparent: the rectangle alone is stored, drawn whole (after the
// guessed index was tried and found drawn).
TEST(GifAnimation, AChangedRectangleThatDrawsEveryIndexIsStoredWhole) {
    TempDir dir;
    const std::string path = (dir / "opaque.gif").string();
    const auto a = palette(1);
    const Pixels f0 = gradient();
    const Pixels f1 = with_block(f0, 30, 25, 3, 2, 0);
    Pixels f2 = f1;
    for (int n = 0; n < 256; ++n) {  // every index once, in 20 columns from (6, 4)
        const auto at = std::size_t((4 + n / 20) * kWidth + 6 + n % 20);
        f2[at] = std::uint8_t(n);
        ASSERT_NE(f2[at], f1[at]) << n;
    }
    const std::vector<Step> steps = {{f0, a, 0}, {f1, a, 5}, {f2, a, 10}};
    for (const int threads : {0, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const auto gif = record(path, steps, 15, threads);
        expect_shows(gif, expected_images(steps, 15), a);
        if (HasFailure()) return;
        EXPECT_NE(gif.images[1].transparent, -1);
        const auto& image = gif.images[2];
        EXPECT_EQ(image.transparent, -1);
        EXPECT_LT(image.width, kWidth);
        EXPECT_LT(image.height, kHeight);
    }
}

// Runs of one colour from 1 to 6,000 pixels (past the longest string of
// one colour a table can know), now and then broken by a stray pixel, in
// few colours and many; and stretches of one colour between stretches of
// noise that fill the table (as the sky between a flight's terrain):
// stretches sent whole next to ordinary strings, tables cleared in and
// between stretches, stretches at the first and last pixels.
TEST(GifAnimation, RunsOfOneColourOfEveryLengthReadBackExactly) {
    TempDir dir;
    const std::string path = (dir / "runs.gif").string();
    constexpr int width = 640, height = 300;
    std::mt19937 random(7);
    auto runs = [&](int colours) {
        Pixels pixels(std::size_t(width) * height);
        for (std::size_t i = 0; i < pixels.size();) {
            const std::size_t length = random() % 4 == 0 ? random() % 6000 : random() % 40;
            const auto value = std::uint8_t(random() % colours);
            for (std::size_t j = 0; j < length && i < pixels.size(); ++j)
                pixels[i++] = random() % 60 == 0 ? std::uint8_t(random()) : value;
        }
        return pixels;
    };
    Pixels sky(std::size_t(width) * height);
    for (std::size_t i = 0; i < sky.size(); ++i) sky[i] = i % 9000 < 700 ? 7 : std::uint8_t(random());
    const std::vector<Pixels> cases = {runs(2), runs(256), sky};
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE("case " + std::to_string(n));
        const Pixels& pixels = cases[n];
        std::string error;
        auto gif = media::GifAnimation::create(path, {width, height, 0}, error);
        ASSERT_TRUE(gif) << error;
        gif->add_frame(pixels, palette(1), 0);
        ASSERT_TRUE(gif->finish(5, error)) << error;
        const DecodedGif decoded = decode_gif(path);
        ASSERT_EQ(decoded.error, "");
        ASSERT_EQ(decoded.images.size(), 1u);
        EXPECT_TRUE(decoded.images[0].indices == pixels);
    }
}

// The stored rectangle is exactly the changed pixels' bounds, wherever
// they fall among the eight-pixel words the comparison reads.
TEST(GifAnimation, TheChangedRectangleIsExactAtEveryColumn) {
    TempDir dir;
    const std::string path = (dir / "rect.gif").string();
    const auto a = palette(1);
    const Pixels f0 = gradient();
    for (const int x : {0, 1, 7, 8, 9, 15, 16, 31, 32, 33, 38, 39}) {
        SCOPED_TRACE("x " + std::to_string(x));
        const Pixels one = with_block(f0, x, 3, 1, 1, 250);
        const Pixels two = with_block(one, kWidth - 1 - x, 20, 1, 2, 251);
        const auto gif = record(path, {{f0, a, 0}, {one, a, 5}, {two, a, 10}}, 15, 0);
        ASSERT_EQ(gif.error, "");
        ASSERT_EQ(gif.images.size(), 3u);
        EXPECT_EQ((std::vector{gif.images[1].left, gif.images[1].top, gif.images[1].width, gif.images[1].height}),
                  (std::vector{x, 3, 1, 1}));
        EXPECT_EQ((std::vector{gif.images[2].left, gif.images[2].top, gif.images[2].width, gif.images[2].height}),
                  (std::vector{kWidth - 1 - x, 20, 1, 2}));
        EXPECT_EQ(gif.images[2].indices, two);
    }
}

// Frames whose size is no multiple of the vector width read back exactly,
// with workers too (the frames they are handed are copied otherwise).
TEST(GifAnimation, FramesOfAnOddSizeReadBackExactlyWithWorkers) {
    TempDir dir;
    constexpr int width = 33, height = 7;
    std::mt19937 random(5);
    std::vector<Pixels> frames(12, Pixels(width * height, 9));
    for (auto& frame : frames)
        for (auto& p : frame)
            if (random() % 3 == 0) p = std::uint8_t(random());
    for (const int threads : {0, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::string path = (dir / ("odd" + std::to_string(threads) + ".gif")).string();
        std::string error;
        auto gif = media::GifAnimation::create(path, {width, height, threads}, error);
        ASSERT_TRUE(gif) << error;
        for (std::size_t n = 0; n < frames.size(); ++n) gif->add_frame(frames[n], palette(1), n * 5);
        ASSERT_TRUE(gif->finish(frames.size() * 5, error)) << error;
        const DecodedGif decoded = decode_gif(path);
        ASSERT_EQ(decoded.error, "");
        ASSERT_EQ(decoded.images.size(), frames.size());
        for (std::size_t n = 0; n < frames.size(); ++n)
            EXPECT_TRUE(decoded.images[n].indices == frames[n]) << "image " << n;
    }
}

// Which thread compresses which image changes nothing in the file, also
// when the transparent index has to change from image to image.
TEST(GifAnimation, TheFileIsTheSameForAnyNumberOfThreads) {
    TempDir dir;
    const auto a = palette(1);
    std::vector<Step> steps;
    Pixels p = gradient();
    for (int n = 0; n < 80; ++n) {
        p = with_block(p, (n * 7) % (kWidth - 5), (n * 3) % (kHeight - 5), 5, 5, std::uint8_t(n % 6));
        steps.push_back({p, a, std::uint64_t(n) * 5});
    }
    std::vector<std::string> files;
    for (const int threads : {0, 1, 3}) {
        const std::string path = (dir / ("t" + std::to_string(threads) + ".gif")).string();
        expect_shows(record(path, steps, 400, threads), expected_images(steps, 400), a);
        files.push_back(testing_support::read_file(path));
    }
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_TRUE(files[0] == files[2]);
}
