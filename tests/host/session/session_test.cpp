// The headless session inside the process: frames as the tick reads show
// them, key bytes before their frame, the trace and the screenshots.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program/frame/game.h"
#include "host/run/headless.h"
#include "host/session/session.h"
#include "machine/machine.h"
#include "tests/support/bmp.h"
#include "tests/support/png.h"

namespace {

using namespace testing_support;

// trace_line is handed only the frame number and the picture; the other fields come from the
// program's globals, set here to eight distinct values so that two swapped columns show.
TEST(TraceLine, FieldsInOrderAndTheCrcOfThePicture) {
    Program_Reset_State();
    view_pos_x = 1;
    view_pos_y = 2;
    view_pos_z = 3;
    view_ang_x = -4;
    view_ang_y = 5;
    speed = -32;
    autopilot_on = 0;
    autopilot_timer = 1000;
    std::vector<std::uint8_t> picture(machine::kFrameBufferSize, 0);
    EXPECT_EQ(host::trace_line(12, picture), "12 1 2 3 -4 5 -32 0 1000 7dc291ab");
    picture[0] = 1;  // the CRC-32 of zlib: a leading zero digit stays
    const auto crc = crc32(crc32(0L, Z_NULL, 0), picture.data(), static_cast<uInt>(picture.size()));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(crc));
    EXPECT_EQ(host::trace_line(4294967296ull, picture), std::string("4294967296 1 2 3 -4 5 -32 0 1000 ") + hex);
    EXPECT_STREQ(host::kTraceHeader, "frame x y z pitch heading speed autopilot timer crc32");
    // The globals outlive the test, so they are put back for those that run after it in this
    // process.
    Program_Reset_State();
}

// Splits a trace line at white space. Later tests index the result by the header's columns: 0
// frame, 5 heading, 7 autopilot, 8 timer, 9 CRC.
std::vector<std::string> field(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

using Rgb = std::array<std::uint8_t, 3>;
// The cast wraps the third component at 256: entry 40 gives 280 - 256 = 24. The screenshot test
// calls this again to work out the palette it expects.
Rgb colours(int i) { return {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)}; }

// Gives each test a fresh directory holding two generated maps and runs the session inside it,
// where the bare names h.bmp and c.bmp resolve. A test writes its script if it needs one, sets
// keys_path itself, then calls run, which hands back the trace with the header at index 0 and
// frame f at index f.
class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        write_map(dir / "h.bmp", [](int x, int y) { return (x * 3 + y) % 90; });
        write_map(
            dir / "c.bmp", [](int x, int y) { return (x + y * 5) & 255; }, colours);
    }
    void script(const std::string& text) {
        write_file(dir / "run.keys", std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // A run with a trace; the trace's lines.
    std::vector<std::string> run(host::SessionOptions options, int want_status = 0) {
        // options is a copy, so a test can reuse its own for a second run. Each run writes to this
        // same trace path, whatever path the caller put in.
        options.trace_path = (dir / "trace.txt").string();
        EXPECT_EQ(host::run_headless(options, {"h.bmp", "c.bmp"}), want_status);
        return lines_of(read_file(dir / "trace.txt"));
    }
    static host::SessionOptions frames(std::uint64_t n) {
        host::SessionOptions options;
        options.frames = n;
        return options;
    }
    // cwd is built from dir's path, so dir has to be declared first. They are destroyed in the
    // opposite order.
    TempDir dir;
    ScopedCwd cwd{dir.path()};
};

TEST_F(Headless, PresentsExactlyTheFramesAsked) {
    for (const std::uint64_t n : {0u, 1u, 7u, 100u}) {
        const auto lines = run(frames(n));
        ASSERT_EQ(lines.size(), n + 1) << n;
        EXPECT_EQ(lines[0], host::kTraceHeader);
        for (std::uint64_t f = 1; f <= n; ++f) EXPECT_EQ(field(lines[f])[0], std::to_string(f));
    }
}

TEST_F(Headless, TraceLinesHaveTheFormat) {
    const auto lines = run(frames(60));
    const std::regex line(R"(([1-9][0-9]*)( -?(0|[1-9][0-9]*)){8} [0-9a-f]{8})");
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
    // As frame 1 rendered it: one step of the initial leg from the start view.
    EXPECT_EQ(lines[1].substr(0, lines[1].rfind(' ')), "1 256 264 698 80 480 8 1 49");
}

// The bytes of frame F reach the program before frame F looks at the keys.
TEST_F(Headless, ScriptedKeysActFromTheirFrame) {
    const auto plain = run(frames(8));
    script("# turn left from frame 5\n5 +left\n7 -left\n");
    auto options = frames(8);
    options.keys_path = (dir / "run.keys").string();
    const auto keyed = run(options);
    ASSERT_EQ(keyed.size(), 9u);
    for (int f = 1; f <= 4; ++f) EXPECT_EQ(keyed[f], plain[f]) << "frame " << f;
    const std::vector<std::string> turning[] = {field(keyed[5]), field(keyed[6]), field(keyed[7])};
    // One frame with the key down turns by 26: 506 at frame 5, 532 at frame 6. The release belongs
    // to frame 7 and arrives before that frame looks, so the heading stays at 532.
    EXPECT_EQ(turning[0][5], "506");  // heading
    EXPECT_EQ(turning[0][7], "0");    // autopilot
    EXPECT_EQ(turning[0][8], "1");    // idle count
    EXPECT_EQ(turning[1][5], "532");
    EXPECT_EQ(turning[2][5], "532");  // released before frame 7
    EXPECT_EQ(turning[2][8], "2");
}

// The most key bytes a frame may take, in the frame that Escape ends, still
// end the run: the Escape is not lost in a full keyboard queue.
TEST_F(Headless, AFullFrameOfKeysStillEndsTheRun) {
    // The session presents two frames, so these bytes fall in frame 3, the one in which the run is
    // ended. Three lines, the header and two frames, show that it ended on time.
    std::string text = "3";
    for (std::size_t i = 0; i < host::kMaxFrameBytes; ++i) text += " 0x05";
    script(text);
    auto options = frames(2);
    options.keys_path = (dir / "run.keys").string();
    EXPECT_EQ(run(options).size(), 3u);
}

TEST_F(Headless, ScreenshotsHoldThePictureAndTheDisplayedPalette) {
    auto options = frames(5);
    options.screenshots = {{1, (dir / "one.png").string()}, {4, (dir / "four.png").string()}};
    const auto lines = run(options);
    ASSERT_EQ(lines.size(), 6u);
    for (const auto& [frame, name] : {std::pair{1, "one.png"}, std::pair{4, "four.png"}}) {
        const auto read = read_indexed_png(dir / name);
        ASSERT_TRUE(read) << name;
        const IndexedPng& png = *read;
        ASSERT_EQ(png.width, 320);
        ASSERT_EQ(png.height, 200);
        ASSERT_EQ(png.palette.size(), 256u);
        for (int i = 0; i < 256; ++i) {
            const Rgb c = colours(i);
            // The map's eight-bit colours pass through six-bit DAC entries, so what is displayed
            // can differ from the file: 64 becomes 16 and comes back as 65.
            const auto six = [](std::uint8_t v) { return machine::expand_dac(std::uint8_t(v >> 2)); };
            ASSERT_EQ(png.palette[std::size_t(i)], (media::Rgb{six(c[0]), six(c[1]), six(c[2])})) << i;
        }
        // The CRC over the indices in the PNG must equal the one traced for that frame, which ties
        // the file to its frame and not to a neighbour.
        const auto crc = crc32(crc32(0L, Z_NULL, 0), png.indices.data(), static_cast<uInt>(png.indices.size()));
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(crc));
        EXPECT_EQ(field(lines[std::size_t(frame)])[9], hex) << name;
    }
}

TEST_F(Headless, TheSameRunTwiceGivesTheSameFiles) {
    script("3 +right\n9 -right +up\n30 -up +space\n31 -space\n");
    auto options = frames(40);
    options.keys_path = (dir / "run.keys").string();
    options.screenshots = {{35, (dir / "a.png").string()}};
    const auto first = run(options);
    // The second run writes to the same a.png, so its bytes are taken before that run starts.
    const std::string first_png = read_file(dir / "a.png");
    const auto second = run(options);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first_png, read_file(dir / "a.png"));
    // Two empty reads would compare equal and prove nothing.
    EXPECT_FALSE(first_png.empty());
}

// A screenshot of a frame that never came fails the run after it.
TEST_F(Headless, AScreenshotOfAFrameNeverPresentedFails) {
    auto options = frames(3);
    options.screenshots = {{4, (dir / "late.png").string()}};
    run(options, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "late.png"));
}

// Problems with the session's own files stop it before the program runs.
TEST_F(Headless, OpeningFailsWithAReasonNamingTheFile) {
    std::filesystem::create_directory(dir / "keys.d");
    script("1 +up\n2 +sideways\n");
    const std::string keys = (dir / "run.keys").string();
    const std::string trace = (dir / "trace.txt").string();
    const struct {
        std::string keys, trace, error;
    } cases[] = {
        {keys, trace, keys + ":2: unknown key name 'sideways'"},
        {(dir / "absent.keys").string(), trace,
         (dir / "absent.keys").string() + ": cannot open: No such file or directory"},
        {(dir / "keys.d").string(), trace, (dir / "keys.d").string() + ": cannot read: Is a directory"},
        {"", (dir / "no" / "t.txt").string(),
         (dir / "no" / "t.txt").string() + ": cannot write: No such file or directory"},
    };
    for (const auto& c : cases) {
        host::SessionOptions options = frames(3);
        options.keys_path = c.keys;
        options.trace_path = c.trace;
        std::string error;
        EXPECT_EQ(host::Session::open(options, machine::the_pc(), error), nullptr) << c.error;
        // Only the start is compared, since the message for an unknown key goes on with the list
        // of names.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        // Nothing ran and nothing was written.
        EXPECT_EQ(host::run_headless(options, {"h.bmp", "c.bmp"}), 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "ERRORS.TXT"));
        // The first three cases name a trace that could be written, so its absence shows that a
        // bad key script leaves none behind.
        EXPECT_FALSE(std::filesystem::exists(dir / "trace.txt"));
    }
}

}  // namespace
