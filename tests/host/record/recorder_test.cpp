// The GIF recording of a run: its timing, scale and palettes, what it shows
// against what the program presented, and a run stopped by a signal.
#include "host/record/gif_recorder.h"
#include "host/screen/aspect.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

#include "host/run/headless.h"
#include "host/session/session.h"
#include "tests/media/gif_decode.h"
#include "tests/support/bmp.h"
#include "tests/support/flight.h"
#include "tests/support/process.h"

namespace {

using testing_support::decode_gif;
using testing_support::DecodedGif;
using testing_support::TempDir;
using Frame = std::vector<std::uint8_t>;

// Pixels in one frame, a byte each, which index the 256 palette entries. It fits the 320x200
// picture that pattern fills.
constexpr std::size_t kFrameSize = machine::kFrameBufferSize;

// Builds a palette of 6-bit levels, hence the masks with 63. The first and third components
// together tell all 256 entries apart, and only the second depends on the seed: with seed 1 entry
// 200 is {8, 8, 50}, with seed 5 it is {8, 40, 50}. Two seeds therefore give palettes that differ
// without any change to the pixels.
machine::DacPalette dac_ramp(int seed) {
    machine::DacPalette dac{};
    for (int i = 0; i < 256; ++i)
        dac[std::size_t(i)] = {std::uint8_t(i & 63), std::uint8_t((i * seed) & 63), std::uint8_t((i >> 2) & 63)};
    return dac;
}

// Fills a 320x200 picture with a slanting ramp modulo 256. At x 10, y 20 and shift 0 the value is
// 70 + 260 = 330, stored as 74. Raising the shift by one changes every pixel, so neighbouring
// shifts never look like a repeat, but shifts 256 apart give the same picture.
Frame pattern(int shift) {
    Frame f(kFrameSize);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) f[std::size_t(y * 320 + x)] = std::uint8_t((x * 7 + y * 13 + shift) & 0xFF);
    return f;
}

// Rounds the whole elapsed time rather than adding up rounded ticks, so the error never exceeds
// half a hundredth. A tick is about 5.49 hundredths: 1, 2 and 3 ticks give 5, 11 and 16.
std::uint64_t expected_hundredths(std::uint64_t frames) {
    return std::llround(double(frames) * 100.0 / machine::kTickHz);
}

// Frames one tick apart from `first_tick`, each unlike the one before.
DecodedGif record_frames(const std::string& path, const std::vector<Frame>& frames,
                         const std::vector<machine::DacPalette>& dacs, std::uint32_t first_tick = 0, int scale = 1) {
    std::string error;
    auto recorder = host::GifRecorder::open(path, scale, error);
    EXPECT_TRUE(recorder) << error;
    // EXPECT_TRUE lets the function go on after a failure, so the null recorder has to be turned
    // away here. An ASSERT cannot be used in a function that returns a value.
    if (!recorder) return {};
    // There must be a palette for each frame. The tick wraps at the end of the day, so a
    // first_tick close to midnight takes the recording across it.
    for (std::size_t n = 0; n < frames.size(); ++n)
        recorder->on_frame(frames[n].data(), dacs[n], std::uint32_t((first_tick + n) % machine::kTicksPerDay));
    // The file is read back only after finish has closed the recording.
    EXPECT_TRUE(recorder->finish(error)) << error;
    return decode_gif(path);
}

TEST(RecordTiming, TicksBecomeHundredthsToTheNearest) {
    // Covers about three hours of ticks one by one, so a rounding slip at any single count shows
    // up.
    for (std::uint64_t ticks = 0; ticks < 200000; ++ticks)
        ASSERT_EQ(host::ticks_to_hundredths(ticks), expected_hundredths(ticks)) << ticks;
}

TEST(RecordTiming, TicksBetweenCountOnAcrossMidnight) {
    constexpr std::uint32_t kLast = machine::kTicksPerDay - 1;
    // The fourth case counts 149 ticks to the day's last, one more to midnight and 5 after it:
    // 155. Equal ticks mean no time at all, not a full day, and the last case spans nearly a day
    // without wrapping.
    const struct {
        std::uint32_t earlier, later;
        std::uint64_t ticks;
    } cases[] = {{10, 12, 2}, {7, 7, 0}, {kLast, 0, 1}, {kLast - 149, 5, 155}, {0, kLast, kLast}};
    for (const auto& c : cases)
        EXPECT_EQ(host::ticks_between(c.earlier, c.later), c.ticks) << c.earlier << " " << c.later;
}

TEST(RecordTiming, DelaysOf5And6KeepThePaceAcrossMidnight) {
    TempDir dir;
    std::vector<Frame> frames;
    for (int n = 0; n < 300; ++n) frames.push_back(pattern(n));
    // One palette for all the frames, so only the pixels make each frame new.
    const std::vector<machine::DacPalette> dacs(frames.size(), dac_ramp(1));
    // The first 150 frames fall before midnight, and frame 151 lands on tick 0.
    const auto gif = record_frames((dir / "t.gif").string(), frames, dacs, machine::kTicksPerDay - 150);
    ASSERT_EQ(gif.error, "");
    ASSERT_EQ(gif.images.size(), frames.size());
    std::uint64_t sum = 0;
    for (std::size_t n = 0; n < gif.images.size(); ++n) {
        const int delay = gif.images[n].delay;
        // A tick lasts about 5.49 hundredths and a GIF delay is a whole number of them, so a
        // steady pace has to mix fives and sixes.
        ASSERT_TRUE(delay == 5 || delay == 6) << "image " << n << ": " << delay;
        sum += std::uint64_t(delay);
        // After image n the clip has run for n + 1 ticks. Checking the running sum at every image
        // catches drift that two opposite errors would hide in the total.
        ASSERT_LE(std::llabs(std::int64_t(sum) - std::int64_t(expected_hundredths(n + 1))), 1) << n;
    }
}

TEST(RecordTiming, AFrameShownForTwoTicksWaitsTwice) {
    TempDir dir;
    const auto path = (dir / "t.gif").string();
    std::string error;
    auto recorder = host::GifRecorder::open(path, 1, error);
    ASSERT_TRUE(recorder) << error;
    const auto dac = dac_ramp(1);
    const auto a = pattern(0), b = pattern(1), c = pattern(2);
    // Tick 10 becomes time zero of the recording; the delays below count from it.
    recorder->on_frame(a.data(), dac, 10);
    recorder->on_frame(b.data(), dac, 12);  // the frame before overran its tick
    recorder->on_frame(b.data(), dac, 13);  // unchanged: only lengthens b
    recorder->on_frame(c.data(), dac, 14);
    ASSERT_TRUE(recorder->finish(error)) << error;
    const auto gif = decode_gif(path);
    // Four calls give three images, because the second b adds time and no picture. The ends at 2,
    // 4 and 5 ticks round to 11, 22 and 27 hundredths, and the delays are the differences: 11, 11
    // and 5.
    ASSERT_EQ(gif.images.size(), 3u);
    EXPECT_EQ(gif.images[0].delay, 11);  // ticks 0 to 2
    EXPECT_EQ(gif.images[1].delay, 11);  // ticks 2 to 4
    EXPECT_EQ(gif.images[2].delay, 5);   // ticks 4 to 5
}

TEST(GifRecorder, ALocalColourTableOnlyWhileTheDacDiffersFromTheFirst) {
    TempDir dir;
    const auto a = dac_ramp(1), b = dac_ramp(5);
    // Frames 2 and 3 have the same pixels under different palettes, and frame 5 goes back to the
    // first palette.
    const std::vector<Frame> frames = {pattern(0), pattern(1), pattern(1), pattern(2), pattern(3)};
    const std::vector<machine::DacPalette> dacs = {a, a, b, b, a};
    const auto gif = record_frames((dir / "dac.gif").string(), frames, dacs);
    ASSERT_EQ(gif.error, "");
    ASSERT_EQ(gif.images.size(), frames.size());  // the DAC change makes frame 3 new
    EXPECT_EQ(gif.global, host::displayed_palette(a));
    for (std::size_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n + 1));
        // The comparison is with the first palette, not the previous one: frame 4 needs a local
        // table although its palette equals frame 3's, and frame 5 needs none although its palette
        // has just changed.
        EXPECT_EQ(gif.images[n].local_palette, dacs[n] != a);
        EXPECT_EQ(gif.images[n].palette, host::displayed_palette(dacs[n]));
        EXPECT_EQ(gif.images[n].indices, frames[n]);
        const auto shown = host::displayed_palette(dacs[n]);
        // Gathers all the pixels into one flag, so a wrong palette gives one failure rather than
        // thousands.
        bool colours_match = true;
        for (std::size_t i = 0; i < kFrameSize; ++i) colours_match &= gif.images[n].colors[i] == shown[frames[n][i]];
        EXPECT_TRUE(colours_match);
    }
}

TEST(RecordScale, RowsAreRepeatedForTheAspect) {
    // Six shown rows come from five source rows, the third of each five being shown twice: rows 2
    // and 3 both show source row 2, rows 8 and 9 both show 7. That stretches 200 rows to 240, so
    // row 239 must reach the last source row, 199.
    const std::vector<int> expected = {0, 1, 2, 2, 3, 4, 5, 6, 7, 7, 8, 9};
    for (int row = 0; row < int(expected.size()); ++row) EXPECT_EQ(host::aspect_source_row(row), expected[row]);
    EXPECT_EQ(host::aspect_source_row(239), 199);
}

TEST(RecordScale, EachScaleShowsEveryPixelAsABlock) {
    TempDir dir;
    const Frame frame = pattern(5);
    for (int scale = 1; scale <= host::kMaxRecordScale; ++scale) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        // Each scale overwrites the same file, which record_frames has already decoded by the time
        // it returns.
        const auto gif = record_frames((dir / "s.gif").string(), {frame}, {dac_ramp(1)}, 0, scale);
        ASSERT_EQ(gif.error, "");
        ASSERT_EQ(gif.width, 320 * scale);
        // Scale 1 keeps the plain 320x200 picture; from scale 2 on the height follows the
        // stretched 240 rows.
        ASSERT_EQ(gif.height, scale == 1 ? 200 : 240 * scale);
        ASSERT_EQ(gif.images.size(), 1u);
        Frame want(std::size_t(gif.width) * std::size_t(gif.height));
        for (int y = 0; y < gif.height; ++y) {
            // Undoes the enlargement first, then the aspect. At scale 2, y 7 is stretched row 3,
            // which shows source row 2.
            const int source = scale == 1 ? y : host::aspect_source_row(y / scale);
            for (int x = 0; x < gif.width; ++x)
                want[std::size_t(y) * std::size_t(gif.width) + std::size_t(x)] =
                    frame[std::size_t(source * 320 + x / scale)];
        }
        // Compared inside EXPECT_TRUE so that a mismatch does not print the pixel vectors.
        EXPECT_TRUE(gif.images[0].indices == want);
    }
}

TEST(GifRecorder, AScaleOutOfRangeIsRefused) {
    TempDir dir;
    // The values just outside the range at either end. The message below spells out the limit 4,
    // so a change to kMaxRecordScale has to be made there too.
    for (const int scale : {0, 5}) {
        std::string error;
        EXPECT_FALSE(host::GifRecorder::open((dir / "x.gif").string(), scale, error));
        EXPECT_EQ(error, "--record-scale " + std::to_string(scale) + ": the scale must be from 1 to 4");
    }
}

TEST(GifRecorder, AnUnwritablePathNamesTheFile) {
    TempDir dir;
    // The directory "no" is never created, so opening the file fails with the system's text for a
    // missing path.
    const auto path = (dir / "no" / "x.gif").string();
    std::string error;
    EXPECT_FALSE(host::GifRecorder::open(path, 1, error));
    EXPECT_EQ(error, path + ": cannot write: No such file or directory");
}

// A flight over small maps, with a palette that is not grey.
class FlightTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Heights run from 0 to 156: a ramp of 0 to 96, with 60 added on alternate 64x64 squares
        // for abrupt steps.
        auto height =
            testing_support::make_map([](int x, int y) { return (x * 3 + y * 5) % 97 + ((x / 64 + y / 64) % 2) * 60; });
        auto color = testing_support::make_map([](int x, int y) { return (x / 8 + y / 8) % 256; });
        for (int i = 0; i < 256; ++i) {  // blue, green, red, 0
            // The colour table of a BMP with the usual 14 and 40 byte headers starts at byte 54,
            // four bytes an entry. Entry 200 becomes blue 55, green 232 (1000 modulo 256) and red
            // 200.
            color[54 + 4 * std::size_t(i)] = std::uint8_t(255 - i);
            color[55 + 4 * std::size_t(i)] = std::uint8_t(i * 5);
            color[56 + 4 * std::size_t(i)] = std::uint8_t(i);
        }
        testing_support::write_file(dir / "heightd2.bmp", height);
        testing_support::write_file(dir / "heightc2.bmp", color);
    }
    TempDir dir;
};

struct Presented {
    Frame pixels;
    media::Palette palette;
};

// Consecutive repeats drop out: they are one image in the recording.
template <typename T>
std::vector<T> without_repeats(const std::vector<T>& items) {
    // Each item is compared with the last one kept, so only neighbours merge: a, a, b, a becomes
    // a, b, a. An empty list stays empty.
    std::vector<T> out;
    for (const auto& item : items)
        if (out.empty() || !(out.back() == item)) out.push_back(item);
    return out;
}

TEST_F(FlightTest, TheRecordingShowsEveryPresentedFrameAndItsPalette) {
    const testing_support::ScopedCwd cwd(dir.path());
    const auto path = (dir / "flight.gif").string();
    host::SessionOptions options;
    options.frames = 40;
    options.keys_path = (dir / "keys.txt").string();
    // A turn, then a stop: the still picture repeats.
    testing_support::write_text(options.keys_path, "10 +left\n15 -left\n20 +space\n");
    std::string error;
    auto recorder = host::GifRecorder::open(path, 1, error);
    ASSERT_TRUE(recorder) << error;
    std::vector<Frame> frames;
    std::vector<media::Palette> palettes;
    // The callback gives the recorder and the two lists the same machine state at each frame. The
    // pixels are copied out of the frame buffer, since the flight goes on to draw the next frame
    // there.
    const auto flight = testing_support::fly({}, options, [&](std::uint64_t, machine::Pc& pc) {
        recorder->on_frame(pc);
        frames.emplace_back(pc.frame_buffer(), pc.frame_buffer() + kFrameSize);
        palettes.push_back(host::displayed_palette(pc.dac()));
    });
    ASSERT_EQ(flight.status, 0);
    ASSERT_TRUE(recorder->finish(error)) << error;
    ASSERT_EQ(frames.size(), 40u);

    const auto gif = decode_gif(path);
    ASSERT_EQ(gif.error, "");
    EXPECT_TRUE(gif.loops_forever);
    EXPECT_EQ(gif.global, palettes.front());
    // Two neighbouring entries must differ, so a palette left all one colour cannot pass.
    EXPECT_NE(gif.global[1], gif.global[2]);
    const auto shown = without_repeats(frames);
    EXPECT_LT(shown.size(), frames.size());  // the stopped flight repeats its picture
    ASSERT_EQ(gif.images.size(), shown.size());
    for (std::size_t n = 0; n < shown.size(); ++n) {
        EXPECT_TRUE(gif.images[n].indices == shown[n]) << "image " << n;
        EXPECT_FALSE(gif.images[n].local_palette) << "image " << n;
        // Here n counts images while palettes holds one entry per presented frame, so the
        // comparison relies on the palette staying the same throughout the flight.
        EXPECT_EQ(gif.images[n].palette, palettes[n]) << "image " << n;
    }
    // Repeated frames add no image but still take their time: 40 ticks make 220 hundredths.
    EXPECT_EQ(gif.total_delay, expected_hundredths(frames.size()));
}

// The CRC-32 column of each trace line after the header.
std::vector<std::string> trace_crcs(const std::filesystem::path& trace) {
    std::vector<std::string> crcs;
    const auto lines = testing_support::lines_of(testing_support::read_file(trace));
    // Starts at 1 to skip the header and takes what follows the last space. An empty trace gives
    // an empty list.
    for (std::size_t i = 1; i < lines.size(); ++i) crcs.push_back(lines[i].substr(lines[i].rfind(' ') + 1));
    return crcs;
}

// Sums the palette indices, not the colours, and writes eight lowercase hex digits with leading
// zeros, so the strings compare directly with the trace's column. They can only match for a
// recording at scale 1, where the image has the frame's own pixels.
std::vector<std::string> image_crcs(const DecodedGif& gif) {
    std::vector<std::string> crcs;
    for (const auto& image : gif.images) {
        char text[9];
        std::snprintf(text, sizeof text, "%08lx",
                      static_cast<unsigned long>(crc32(0L, image.indices.data(), uInt(image.indices.size()))));
        crcs.push_back(text);
    }
    return crcs;
}

TEST_F(FlightTest, AHeadlessRunRecordsWhatItTraces) {
    const testing_support::ScopedCwd cwd(dir.path());
    host::SessionOptions options;
    options.frames = 30;
    options.trace_path = (dir / "trace.txt").string();
    const host::RecordingOptions recording{.path = (dir / "run.gif").string()};
    ASSERT_EQ(host::run_headless(options, {}, recording), 0);
    const auto gif = decode_gif(recording.path);
    ASSERT_EQ(gif.error, "");
    const auto traced = trace_crcs(options.trace_path);
    ASSERT_EQ(traced.size(), 30u);
    // The trace has a line for every frame, but the GIF merges repeats, so the repeats are dropped
    // from the trace before comparing.
    EXPECT_EQ(image_crcs(gif), without_repeats(traced));
    EXPECT_EQ(gif.total_delay, expected_hundredths(30));
}

// The real program, as a user starts it.
class BinaryTest : public FlightTest {
protected:
    // Standard output goes to `out_name` in the directory, or nowhere.
    std::unique_ptr<testing_support::Process> start(const std::vector<std::string>& args,
                                                    const std::string& out_name = "") {
        std::vector<std::string> argv = {testing_support::flyover_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::filesystem::path out = out_name.empty() ? std::filesystem::path("/dev/null") : dir / out_name;
        return std::make_unique<testing_support::Process>(
            testing_support::ProcessSpec{argv, {}, dir.path(), out, dir / "stderr.txt"});
    }
    // The status starts at -1, which none of the tests expects, so a run without an exit status
    // cannot pass for one that ended as it should.
    struct Result {
        int status = -1;
        std::string err;
    };
    Result wait_for(testing_support::Process& process) {
        // An empty result means the program was still going after three minutes. ADD_FAILURE
        // records that without stopping, and -1 stands in for the status.
        const auto status = process.wait(std::chrono::minutes(3));
        if (!status) ADD_FAILURE() << "flyover did not end";
        return {status.value_or(-1), testing_support::read_file(dir / "stderr.txt")};
    }
    // The temporary that owns the process lives until the end of the full expression, so it
    // outlasts the wait.
    Result run(const std::vector<std::string>& args) { return wait_for(*start(args)); }
};

TEST_F(BinaryTest, AnUnwritableRecordingFailsBeforeAnyFrame) {
    const auto path = (dir / "missing" / "x.gif").string();
    const auto result = run({"--headless", "--frames", "5", "--record", path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "flyover: " + path + ": cannot write: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "ERRORS.TXT"));  // the program never started
}

TEST_F(BinaryTest, ABadScaleIsAUsageError) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--headless", "--record", "x.gif", "--record-scale", "5"},
                                               {"--headless", "--record", "x.gif", "--record-scale", "0"},
                                               {"--headless", "--record-scale", "2"}}) {
        const auto result = run(args);
        // Status 2 marks a command line that is refused, as against 1 for a recording that cannot
        // be written. The third case gives a scale with no recording to apply it to.
        EXPECT_EQ(result.status, 2) << args.back();
        EXPECT_NE(result.err.find("--record"), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "ERRORS.TXT"));
    }
}

TEST_F(BinaryTest, SigintEndsTheRunAsEscapeDoesAndLeavesAValidFile) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const auto gif_path = dir / "stopped.gif";
        const auto trace_path = dir / "trace.txt";
        // Both signals use the same directory, so the first pass's files are cleared away; an old
        // trace could end the wait below at once.
        std::filesystem::remove(gif_path);
        std::filesystem::remove(trace_path);
        // The trace goes to standard output, a file it writes straight into,
        // so that it can be watched while it grows.
        const auto flyover =
            start({"--headless", "--frames", "2147483647", "--trace", "-", "--record", gif_path.string()},
                  trace_path.filename().string());
        // Let it fly for a while: at least 50 traced frames.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // The header and 50 frames make 51 lines. The deadline and the check that the program is
        // running keep the loop from waiting for ever.
        while (std::chrono::steady_clock::now() < deadline && flyover->running() &&
               testing_support::lines_of(testing_support::read_file(trace_path)).size() < 51)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The frame limit is too high to be reached, so the signal is what ends the run. Status 0
        // then shows that the program handled it and returned, rather than being killed by it.
        flyover->signal(signal);
        const auto result = wait_for(*flyover);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(std::filesystem::exists(dir / "ERRORS.TXT"));  // shut down in order, log closed
        EXPECT_NE(testing_support::read_file(dir / "ERRORS.TXT").find("Error Message System Closed."),
                  std::string::npos);

        const auto gif = decode_gif(gif_path.string());
        ASSERT_EQ(gif.error, "");
        const auto traced = trace_crcs(trace_path);
        ASSERT_GE(traced.size(), 50u);
        EXPECT_EQ(image_crcs(gif), without_repeats(traced));
        // Frames flown between the last poll and the stop count as well, so the expected length
        // comes from the finished trace.
        EXPECT_EQ(gif.total_delay, expected_hundredths(traced.size()));
    }
}

// A file size limit stands in for a full disk: every write past it fails.
// The run stops at the first failure, and the GIF keeps the frames that
// reached the file whole, the first ones the run traced, closed with its
// trailer; the line says how many. At two sizes (the window's recordings,
// written frame by frame, in tests/host/window).
TEST_F(BinaryTest, AFullDiskKeepsAGifOfTheFramesThatFit) {
    // The limits come to 102,400 and 1,024,000 bytes.
    const struct {
        const char* blocks;  // of 512 bytes
        const char* scale;
    } cases[] = {{"200", "1"}, {"2000", "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.blocks) + " blocks, scale " + c.scale);
        std::filesystem::remove(dir / "g.gif");
        // Going past the limit normally kills a process with SIGXFSZ. Ignoring the signal, which
        // carries over exec, makes the write fail with an error instead. After -c and the script,
        // the next argument becomes $0, so exec replaces the shell with the program and its own
        // arguments.
        const std::string limited = std::string("trap '' XFSZ; ulimit -f ") + c.blocks + " && exec \"$0\" \"$@\"";
        const auto ran =
            testing_support::run({"/bin/sh", "-c", limited, testing_support::flyover_binary(), "--headless", "--frames",
                                  "20000", "--trace", "t.txt", "--record", "g.gif", "--record-scale", c.scale},
                                 dir.path());
        EXPECT_EQ(ran.status, 1);
        std::smatch said;
        // Has to stop the test on a mismatch, because the captured count is used below.
        // regex_match takes the whole of standard error, so any further output fails too.
        ASSERT_TRUE(std::regex_match(
            ran.err, said,
            std::regex(
                "flyover: g\\.gif: cannot write: File too large \\(the GIF keeps its first ([0-9]+) frames\\)\n")))
            << ran.err;
        const std::size_t kept = std::stoul(said[1]);
        EXPECT_GT(kept, 1u);
        EXPECT_LE(std::filesystem::file_size(dir / "g.gif"), std::stoul(c.blocks) * 512);
        const auto gif = decode_gif((dir / "g.gif").string());
        ASSERT_EQ(gif.error, "");
        // The reported count is of images, so the trace loses its repeats before the two are
        // compared.
        const auto traced = without_repeats(trace_crcs(dir / "t.txt"));
        ASSERT_LT(kept, traced.size()) << "the run stopped at the failure";
        // At scale 2 the images hold enlarged pixels, whose CRCs cannot match the trace, so only
        // their number is checked.
        if (std::string(c.scale) == "1")
            EXPECT_EQ(image_crcs(gif), std::vector<std::string>(traced.begin(), traced.begin() + long(kept)));
        else EXPECT_EQ(gif.images.size(), kept);
    }
}

}  // namespace
