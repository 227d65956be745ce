// Clips recorded by the real program, read back through libavcodec: the 4:3
// picture at the program's pace, the PSNR bound of the lossy formats (on
// every frame of a minute's MP4), the finished files' duration and index,
// the lossless clip against the screenshots, and clips cut by SIGTERM and
// by a full disk that still play to their last complete frame.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

#include "host/session/session.h"
#include "machine/clock.h"
#include "tests/support/files.h"
#include "tests/support/png.h"
#include "tests/support/process.h"
#include "tests/support/video_decode.h"

namespace {

using testing_support::decode_video;
using testing_support::TempDir;
using testing_support::VideoFrame;

constexpr double kTick = double(machine::kPitCountsPerTick) / double(machine::kPitHz);

// The CRC-32 column of each trace line after the header.
std::vector<std::string> traced_crcs(const std::filesystem::path& trace) {
    std::vector<std::string> crcs;
    const auto lines = testing_support::lines_of(testing_support::read_file(trace));
    for (std::size_t i = 1; i < lines.size(); ++i) crcs.push_back(lines[i].substr(lines[i].rfind(' ') + 1));
    return crcs;
}

// The frames (from 1) whose picture differs from the one before: the ones a
// clip holds. A headless frame n is presented n - 1 ticks after the first.
std::vector<std::size_t> new_pictures(const std::vector<std::string>& crcs) {
    std::vector<std::size_t> frames;
    for (std::size_t i = 0; i < crcs.size(); ++i)
        if (i == 0 || crcs[i] != crcs[i - 1]) frames.push_back(i + 1);
    return frames;
}

// A screenshot as the clip shows it at `scale`: 4:3, each pixel a block.
std::vector<std::uint8_t> as_clip(const std::filesystem::path& png, int scale) {
    const auto shot = testing_support::read_indexed_png(png);
    EXPECT_TRUE(shot) << png;
    std::vector<std::uint8_t> rgb;
    if (!shot) return rgb;
    for (int y = 0; y < 240 * scale; ++y) {
        const int row = y / scale, group = row / 6, within = row % 6;
        const int source = group * 5 + (within <= 2 ? within : within - 1);
        for (int x = 0; x < 320 * scale; ++x) {
            const media::Rgb colour = shot->colour(x / scale, source);
            rgb.insert(rgb.end(), {colour.red, colour.green, colour.blue});
        }
    }
    return rgb;
}

testing_support::Ran flyover(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), testing_support::flyover_binary());
    return testing_support::run(args, dir.path());
}

// A picture that repeats to the end is stored once more, at the last frame.
void expect_pace(const testing_support::DecodedVideo& video, std::vector<std::size_t> pictures, std::size_t frames) {
    if (pictures.back() != frames) pictures.push_back(frames);
    ASSERT_EQ(video.frames, pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i)
        ASSERT_NEAR(video.times[i], double(pictures[i] - 1) * kTick, 0.0015) << "picture " << i;
    EXPECT_NEAR(video.end, double(frames) * kTick, 0.0015);  // the last shows for one tick
}

// Over the built-in terrain at the default scale, 3: 960x720.
TEST(VideoRecording, LossyClipsShowThe4To3PictureAtThePacePastThePsnrBound) {
    for (const char* extension : {"mp4", "webm"}) {
        SCOPED_TRACE(extension);
        TempDir dir;
        const std::string clip = std::string("flight.") + extension;
        const auto ran =
            flyover(dir, {"--headless", "--frames", "500", "--record", clip, "--trace", "t.txt", "--screenshot",
                          "100:100.png", "--screenshot", "300:300.png", "--screenshot", "500:500.png"});
        ASSERT_EQ(ran.status, 0) << ran.err;
        const auto pictures = new_pictures(traced_crcs(dir / "t.txt"));
        const std::vector<std::size_t> sampled{100, 300, 500};
        std::vector<double> psnr(sampled.size(), -1);
        const auto video = decode_video(dir / clip, [&](const VideoFrame& frame) {
            for (std::size_t k = 0; k < sampled.size(); ++k)
                if (frame.index < pictures.size() && pictures[frame.index] == sampled[k])
                    psnr[k] = testing_support::psnr(as_clip(dir / (std::to_string(sampled[k]) + ".png"), 3), frame.rgb);
        });
        ASSERT_EQ(video.error, "");
        EXPECT_EQ(video.width, 960);
        EXPECT_EQ(video.height, 720);
        EXPECT_TRUE(video.sar_num == video.sar_den || video.sar_num == 0) << video.sar_num << ":" << video.sar_den;
        EXPECT_TRUE(video.full_range);
        EXPECT_TRUE(video.bt709);
        expect_pace(video, pictures, 500);
        for (std::size_t k = 0; k < sampled.size(); ++k) EXPECT_GE(psnr[k], 30.0) << "frame " << sampled[k];
        // Finished, the file says its length, has its index and starts at 0.
        EXPECT_NEAR(video.duration, 500 * kTick, 0.0015);
        EXPECT_EQ(video.start, 0.0);
        if (std::string(extension) == "mp4") {
            const auto boxes = testing_support::mp4_boxes(dir / clip);
            ASSERT_GE(boxes.size(), 3u);
            EXPECT_EQ(boxes[1], "moov");
            EXPECT_EQ(boxes.back(), "mdat");
        } else {
            EXPECT_EQ(testing_support::matroska_elements(dir / clip).back(), "Cues");
        }
    }
}

// Every frame of a minute's MP4, not only the sampled ones, keeps 30 dB
// against the lossless clip of the same flight (the detailed views near the
// minute's end are the hardest).
TEST(VideoRecording, EveryFrameOfAMinutesMp4KeepsThePsnrBound) {
    TempDir dir;
    for (const char* clip : {"flight.mkv", "flight.mp4"}) {
        const auto ran = flyover(dir, {"--headless", "--frames", "1092", "--record", clip});
        ASSERT_EQ(ran.status, 0) << ran.err;
    }
    testing_support::VideoReader exact(dir / "flight.mkv"), lossy(dir / "flight.mp4");
    VideoFrame want, got;
    double worst = INFINITY;
    std::size_t worst_frame = 0, frames = 0;
    while (exact.next(want)) {
        ASSERT_TRUE(lossy.next(got)) << "the MP4 ends at frame " << frames;
        const double psnr = testing_support::psnr(want.rgb, got.rgb);
        if (psnr < worst) {
            worst = psnr;
            worst_frame = frames;
        }
        ++frames;
    }
    EXPECT_FALSE(lossy.next(got)) << "the MP4 has more frames than the lossless clip";
    ASSERT_EQ(exact.info().error, "");
    ASSERT_EQ(lossy.info().error, "");
    EXPECT_GT(frames, 1000u);
    EXPECT_GE(worst, 30.0) << "frame " << worst_frame;
}

TEST(VideoRecording, TheLosslessClipIsTheScreenshotsFrameForFrame) {
    TempDir dir;
    // A turn, then a stop: the still picture repeats and is held, not stored.
    testing_support::write_text(dir / "keys.txt", "10 +left\n15 -left\n20 +space\n");
    std::vector<std::string> args{"--headless", "--frames", "30",    "--keys",         "keys.txt", "--trace",
                                  "t.txt",      "--record", "c.mkv", "--record-scale", "1"};
    for (int n = 1; n <= 30; ++n) {
        args.push_back("--screenshot");
        args.push_back(std::to_string(n) + ":" + std::to_string(n) + ".png");
    }
    const auto ran = flyover(dir, args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto pictures = new_pictures(traced_crcs(dir / "t.txt"));
    ASSERT_LT(pictures.size(), 30u);
    const auto video = decode_video(dir / "c.mkv", [&](const VideoFrame& frame) {
        const auto shot = dir / (std::to_string(frame.index < pictures.size() ? pictures[frame.index] : 30) + ".png");
        EXPECT_TRUE(frame.rgb == as_clip(shot, 1)) << "frame " << pictures[frame.index];
    });
    ASSERT_EQ(video.error, "");
    EXPECT_EQ(video.codec, "ffv1");
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    expect_pace(video, pictures, 30);
}

TEST(VideoRecording, SigtermLeavesAClipOfEveryFrameFlown) {
    TempDir dir;
    testing_support::Process flyover({{testing_support::flyover_binary(), "--headless", "--frames", "2147483647",
                                       "--trace", "-", "--record", "c.mp4", "--record-scale", "1"},
                                      {},
                                      dir.path(),
                                      dir / "t.txt",
                                      dir / "err.txt"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline && flyover.running() &&
           testing_support::lines_of(testing_support::read_file(dir / "t.txt")).size() < 61)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    flyover.signal(SIGTERM);
    EXPECT_EQ(flyover.wait(std::chrono::minutes(2)), 0) << testing_support::read_file(dir / "err.txt");
    const auto crcs = traced_crcs(dir / "t.txt");
    ASSERT_GE(crcs.size(), 60u);
    const auto video = decode_video(dir / "c.mp4");
    ASSERT_EQ(video.error, "");
    expect_pace(video, new_pictures(crcs), crcs.size());
}

// A file size limit stands in for a full disk: every write past it fails.
TEST(VideoRecording, AFullDiskStopsTheRunAndKeepsTheClipToItsLastCompleteFrame) {
    TempDir dir;
    // 4,096 blocks of 512 bytes: a few hundred frames of a 320x240 clip.
    const std::string limited = "trap '' XFSZ; ulimit -f 4096 && exec \"$0\" \"$@\"";
    const auto ran =
        testing_support::run({"/bin/sh", "-c", limited, testing_support::flyover_binary(), "--headless", "--frames",
                              "20000", "--trace", "t.txt", "--record", "c.mp4", "--record-scale", "1"},
                             dir.path());
    EXPECT_EQ(ran.status, 1);
    std::smatch said;
    ASSERT_TRUE(std::regex_search(ran.err, said,
                                  std::regex("flyover: c\\.mp4: cannot write: [^\n]+ \\(the clip keeps its first "
                                             "([0-9]+) frames\\)\n")))
        << ran.err;
    const std::size_t kept = std::stoul(said[1]);
    EXPECT_GT(kept, 10u);
    // The run stopped at the first failure, not after its 20,000 frames.
    EXPECT_LT(traced_crcs(dir / "t.txt").size(), 20000u);
    EXPECT_LE(std::filesystem::file_size(dir / "c.mp4"), 4096u * 512);
    const auto video = decode_video(dir / "c.mp4");
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.frames, kept);
}

}  // namespace
