// Video clips read back through libavcodec: each frame at its time, repeats
// left out, a finished file's duration, index and start, a stream as it
// came, the lossless clip exactly the picture, colours through the tagged
// matrix, and a clip without frames or given up.
#include "media/video/video.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "tests/support/files.h"
#include "tests/support/video_decode.h"

namespace {

using testing_support::decode_video;
using testing_support::TempDir;
using testing_support::VideoFrame;

// A small layout: 16 x 10 source pixels, each 2 x 2, the middle row of
// every five shown twice as the 4:3 picture does (12 rows, 24 in the clip).
media::VideoLayout small_layout() {
    media::VideoLayout layout{16, 10, 2, {}};
    for (int row = 0; row < 24; ++row) {
        const int shown = row / 2, group = shown / 6, within = shown % 6;
        layout.source_rows.push_back(group * 5 + (within <= 2 ? within : within - 1));
    }
    return layout;
}

// One time unit is 1/100 s: the times read back are easy to say.
media::VideoSettings settings(media::VideoFormat format) {
    media::VideoSettings s;
    s.format = format;
    s.layout = small_layout();
    s.time_numerator = 1;
    s.time_denominator = 100;
    return s;
}

std::vector<std::uint8_t> pattern(int seed) {
    std::vector<std::uint8_t> pixels(16 * 10);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t((i * 7 + std::size_t(seed) * 31) & 0xFF);
    return pixels;
}

media::Palette ramp(int seed) {
    media::Palette palette{};
    for (int i = 0; i < 256; ++i)
        palette[std::size_t(i)] = {std::uint8_t(i), std::uint8_t((i * seed) & 0xFF), std::uint8_t(255 - i)};
    return palette;
}

// What the clip should show: the source through the palette, enlarged.
std::vector<std::uint8_t> expected_rgb(const media::VideoLayout& layout, const std::vector<std::uint8_t>& pixels,
                                       const media::Palette& palette) {
    std::vector<std::uint8_t> rgb;
    for (const int row : layout.source_rows)
        for (int x = 0; x < layout.width(); ++x) {
            const media::Rgb colour = palette[pixels[std::size_t(row * layout.source_width + x / layout.scale)]];
            rgb.insert(rgb.end(), {colour.red, colour.green, colour.blue});
        }
    return rgb;
}

struct Named {
    const char* name;
    media::VideoFormat format;
};
const Named kFormats[] = {
    {"mp4", media::VideoFormat::mp4}, {"webm", media::VideoFormat::webm}, {"mkv", media::VideoFormat::mkv}};

TEST(VideoClip, FramesCarryTheirTimesAndRepeatsCostNothing) {
    for (const auto& named : kFormats) {
        SCOPED_TRACE(named.name);
        TempDir dir;
        const auto path = dir / (std::string("t.") + named.name);
        std::string error;
        auto clip = media::VideoClip::create(path.string(), settings(named.format), error);
        ASSERT_TRUE(clip) << error;
        // At 0, 7 (the same again at 12), 20 and 21; the last one shows to
        // 30, and is stored again at 29, where players end the clip.
        clip->add_frame(pattern(1), ramp(1), 0);
        clip->add_frame(pattern(2), ramp(1), 7);
        clip->add_frame(pattern(2), ramp(1), 12);
        clip->add_frame(pattern(3), ramp(1), 20);
        clip->add_frame(pattern(3), ramp(2), 21);  // the same pixels in other colours
        ASSERT_TRUE(clip->finish(30, error)) << error;
        EXPECT_EQ(clip->frames_written(), 5u);

        const auto video = decode_video(path);
        ASSERT_EQ(video.error, "");
        EXPECT_EQ(video.width, 32);
        EXPECT_EQ(video.height, 24);
        ASSERT_EQ(video.frames, 5u);
        const double want[] = {0, 0.07, 0.20, 0.21, 0.29};
        for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(video.times[i], want[i], 0.0015) << "frame " << i;
        EXPECT_NEAR(video.end, 0.30, 0.0015);
    }
}

bool has(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A clip in a file of its own ends as players that seek want it: its
// duration said, an index to seek by (Matroska's cues, which its seek head
// points to; an MP4's moov before its media, in one regular MP4 without
// fragments), and its first frame at 0 (an MP4's B-frames once pushed it
// back two units).
TEST(VideoClip, AFinishedFileSaysItsDurationHasAnIndexAndStartsAtZero) {
    for (const auto& named : kFormats) {
        SCOPED_TRACE(named.name);
        TempDir dir;
        const auto path = dir / (std::string("seek.") + named.name);
        std::string error;
        auto clip = media::VideoClip::create(path.string(), settings(named.format), error);
        ASSERT_TRUE(clip) << error;
        for (int n = 0; n < 100; ++n) clip->add_frame(pattern(n), ramp(n % 7 + 1), std::uint64_t(n));
        ASSERT_TRUE(clip->finish(100, error)) << error;

        const auto video = decode_video(path);
        ASSERT_EQ(video.error, "");
        EXPECT_EQ(video.frames, 100u);
        EXPECT_NEAR(video.duration, 1.00, 0.015);
        EXPECT_EQ(video.start, 0.0);
        if (named.format == media::VideoFormat::mp4) {
            const auto boxes = testing_support::mp4_boxes(path);
            const auto at = [&](const char* box) { return std::find(boxes.begin(), boxes.end(), box) - boxes.begin(); };
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.front(), "ftyp");
            EXPECT_LT(at("moov"), at("mdat"));
            EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "mdat"), 1);
            EXPECT_FALSE(has(boxes, "moof"));
        } else {
            const auto elements = testing_support::matroska_elements(path);
            ASSERT_FALSE(elements.empty());
            EXPECT_EQ(elements.front(), "SeekHead");
            EXPECT_EQ(elements.back(), "Cues");
        }
    }
}

// A name for a descriptor of ours is written through as "-" is, as a
// stream: nothing is gone back to, so the file is what a pipe would get.
TEST(VideoClip, AClipWrittenThroughStaysAStream) {
    for (const auto& named : kFormats) {
        SCOPED_TRACE(named.name);
        TempDir dir;
        const auto path = dir / (std::string("through.") + named.name);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::string error;
        auto clip = media::VideoClip::create("/dev/fd/" + std::to_string(fd), settings(named.format), error);
        ASSERT_TRUE(clip) << error;
        for (int n = 0; n < 30; ++n) clip->add_frame(pattern(n), ramp(1), std::uint64_t(n));
        ASSERT_TRUE(clip->finish(30, error)) << error;
        ::close(fd);

        const auto video = decode_video(path);
        ASSERT_EQ(video.error, "");
        EXPECT_EQ(video.frames, 30u);
        if (named.format == media::VideoFormat::mp4) {
            const auto boxes = testing_support::mp4_boxes(path);
            EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 30);
        } else {
            EXPECT_EQ(video.duration, -1);
            EXPECT_FALSE(has(testing_support::matroska_elements(path), "Cues"));
        }
    }
}

TEST(VideoClip, TheLosslessClipIsThePictureExactly) {
    TempDir dir;
    const auto path = dir / "exact.mkv";
    const auto s = settings(media::VideoFormat::mkv);
    std::string error;
    auto clip = media::VideoClip::create(path.string(), s, error);
    ASSERT_TRUE(clip) << error;
    std::vector<std::vector<std::uint8_t>> expected;
    for (int n = 0; n < 5; ++n) {
        clip->add_frame(pattern(n), ramp(n), std::uint64_t(n));
        expected.push_back(expected_rgb(s.layout, pattern(n), ramp(n)));
    }
    ASSERT_TRUE(clip->finish(5, error)) << error;
    std::size_t seen = 0;
    const auto video = decode_video(path, [&](const VideoFrame& frame) {
        ASSERT_LT(frame.index, expected.size());
        EXPECT_TRUE(frame.rgb == expected[frame.index]) << "frame " << frame.index;
        ++seen;
    });
    ASSERT_EQ(video.error, "");
    EXPECT_EQ(video.codec, "ffv1");
    EXPECT_EQ(seen, 5u);
}

// A matrix or range other than the tag says shows at once in flat colours
// (BT.601's or limited range miss by 10 to 40; the encoders' own loss in
// flat colours stays within 8, blue's the most), from palette pictures and
// true-colour ones (the same 32 x 24 clip) alike.
TEST(VideoClip, ColoursComeBackThroughTheTaggedMatrix) {
    const media::Rgb colours[] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                  {0, 0, 255}, {128, 128, 128}, {252, 168, 0}, {20, 60, 160}};
    for (const bool true_colour : {false, true})
        for (const auto& named : {kFormats[0], kFormats[1]}) {
            SCOPED_TRACE(std::string(named.name) + (true_colour ? " in true colour" : ""));
            TempDir dir;
            const auto path = dir / (std::string("flat.") + named.name);
            std::string error;
            media::VideoSettings s = settings(named.format);
            if (true_colour) {
                s.layout = media::true_colour_layout(32, 24);
                s.true_colour = true;
            }
            auto clip = media::VideoClip::create(path.string(), s, error);
            ASSERT_TRUE(clip) << error;
            for (std::size_t n = 0; n < std::size(colours); ++n) {
                media::Palette palette{};
                palette[0] = colours[n];
                const media::Rgb c = colours[n];
                if (true_colour)
                    clip->add_frame(
                        std::vector<std::uint32_t>(32 * 24, std::uint32_t{c.red} << 16 | c.green << 8 | c.blue),
                        n * 10);
                else clip->add_frame(std::vector<std::uint8_t>(160, 0), palette, n * 10);
            }
            ASSERT_TRUE(clip->finish(std::size(colours) * 10, error)) << error;
            const auto video = decode_video(path, [&](const VideoFrame& frame) {
                const media::Rgb want = colours[std::min(frame.index, std::size(colours) - 1)];  // the last twice
                const std::size_t middle = (12 * 32 + 16) * 3;
                EXPECT_NEAR(frame.rgb[middle], want.red, 8) << "frame " << frame.index;
                EXPECT_NEAR(frame.rgb[middle + 1], want.green, 8) << "frame " << frame.index;
                EXPECT_NEAR(frame.rgb[middle + 2], want.blue, 8) << "frame " << frame.index;
            });
            ASSERT_EQ(video.error, "");
            EXPECT_EQ(video.frames, std::size(colours) + 1);
            EXPECT_TRUE(video.full_range);
            EXPECT_TRUE(video.bt709);
        }
}

TEST(VideoClip, AClipWithoutFramesIsOneBlackPicture) {
    TempDir dir;
    const auto path = dir / "empty.mp4";
    std::string error;
    auto clip = media::VideoClip::create(path.string(), settings(media::VideoFormat::mp4), error);
    ASSERT_TRUE(clip) << error;
    ASSERT_TRUE(clip->finish(0, error)) << error;
    const auto video = decode_video(path);
    ASSERT_EQ(video.error, "");
    EXPECT_EQ(video.frames, 1u);
}

TEST(VideoClip, AnAbandonedClipLeavesTheFileAsItWas) {
    TempDir dir;
    const auto path = dir / "kept.webm";
    testing_support::write_text(path, "old");
    std::string error;
    auto clip = media::VideoClip::create(path.string(), settings(media::VideoFormat::webm), error);
    ASSERT_TRUE(clip) << error;
    clip->add_frame(pattern(1), ramp(1), 0);
    clip->abandon();
    EXPECT_EQ(testing_support::read_file(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST(VideoClip, AnOddPictureSizeOrAMissingFolderIsRefused) {
    TempDir dir;
    std::string error;
    auto odd = settings(media::VideoFormat::mp4);
    odd.layout.source_rows.pop_back();
    EXPECT_FALSE(media::VideoClip::create((dir / "odd.mp4").string(), odd, error));
    EXPECT_EQ(error, "the picture must be an even number of pixels wide and high");
    EXPECT_FALSE(media::VideoClip::create((dir / "no" / "x.mp4").string(), settings(media::VideoFormat::mp4), error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
