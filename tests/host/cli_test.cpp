// The flyover binary as a user runs it: exit status, the one-line errors,
// the files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/host/run_flyover.h"
#include "tests/support/bmp.h"

namespace {

using namespace testing_support;

// Compared whole, so a missing closing line or a changed spelling, "tabless" included, fails the
// test.
const std::string kLogWithNames =
    "Error Message System Open.\nloading bitmaps\nsetting palette\nallocating buffer\n"
    "building tabless\ninstalling keyboard\nError Message System Closed.\n";

// Counts newline characters, so a last line without one is not counted.
std::size_t count_lines(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

class Cli : public ::testing::Test {
protected:
    // Runs before each test, giving every one its own directory with two usable maps. The
    // remainder keeps the heights within 0 to 69.
    void SetUp() override {
        write_map(dir / "h.bmp", [](int x, int y) { return (x ^ y) % 70; });
        write_map(dir / "c.bmp", [](int x, int y) { return (x * y) & 255; });
    }
    // Works from the test's directory, which is why the tests can pass bare file names and find
    // ERRORS.TXT there.
    Ran run(std::vector<std::string> args) { return run_flyover(dir.path(), args); }
    void script(const std::string& name, const std::string& text) {
        write_file(dir / name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    TempDir dir;
};

TEST_F(Cli, ANormalRunExitsZeroQuietly) {
    const Ran ran = run({"--headless", "--frames", "20", "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(read_file(dir / "ERRORS.TXT"), kLogWithNames);
}

TEST_F(Cli, HeadlessRunsAHundredFramesByDefault) {
    const Ran ran = run({"--headless", "--trace", "-", "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 0);
    // One heading line and a hundred frame lines.
    EXPECT_EQ(count_lines(ran.out), 101u);
    EXPECT_EQ(ran.out.substr(0, ran.out.find('\n')), "frame x y z pitch heading speed autopilot timer crc32");
    // The search starts at size - 2 to step over the final newline, so it finds the one that ends
    // the line before last. The character after it begins the last line, which must be frame 100.
    EXPECT_EQ(ran.out.substr(ran.out.rfind('\n', ran.out.size() - 2) + 1, 4), "100 ");
}

// Each kind of unusable map, as either map: status 1, one line naming the
// file and the reason, the log written and closed whole.
TEST_F(Cli, UnusableMapsExitOneWithOneLine) {
    for (const auto& bad : unusable_maps()) {
        for (const bool as_height : {true, false}) {
            SCOPED_TRACE(std::string(bad.kind) + (as_height ? " as height map" : " as colour map"));
            // Clears what the round before left, so that the missing kind really finds no file.
            std::filesystem::remove(dir / "bad.bmp");
            if (!bad.missing) write_file(dir / "bad.bmp", bad.bytes);
            const Ran ran = as_height ? run({"--headless", "bad.bmp", "c.bmp"}) : run({"--headless", "h.bmp", "bad.bmp"});
            EXPECT_EQ(ran.status, 1);
            // rfind with position 0 tests for a prefix: it gives 0 only when the message starts
            // with this text.
            EXPECT_EQ(ran.err.rfind("flyover: bad.bmp: ", 0), 0u) << ran.err;
            EXPECT_NE(ran.err.find(bad.reason), std::string::npos) << ran.err;
            EXPECT_EQ(count_lines(ran.err), 1u) << ran.err;
            // Together with the count of one newline, this means the message is a single complete
            // line with nothing after it.
            EXPECT_EQ(ran.err.back(), '\n');
            EXPECT_EQ(read_file(dir / "ERRORS.TXT"), kLogWithNames);
        }
    }
}

// Named explicitly, the default names are maps like any other: no built-in
// terrain stands in for them.
TEST_F(Cli, MissingDefaultMapsNamedOnTheCommandLine) {
    const Ran ran = run({"--headless", "heightd2.bmp", "heightc2.bmp"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "flyover: heightd2.bmp: cannot open: No such file or directory\n");
}

TEST_F(Cli, ABadKeyScriptRunsNothing) {
    script("bad.keys", "# fine\n1 +up\n\n4 +jump\n");
    const Ran ran = run({"--headless", "--keys", "bad.keys", "--trace", "t.txt", "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err.rfind("flyover: bad.keys:4: unknown key name 'jump'", 0), 0u) << ran.err;
    EXPECT_EQ(count_lines(ran.err), 1u);
    // Neither the log nor the trace exists, so the script must be rejected before either is
    // created.
    EXPECT_FALSE(std::filesystem::exists(dir / "ERRORS.TXT"));
    EXPECT_FALSE(std::filesystem::exists(dir / "t.txt"));
}

TEST_F(Cli, AnUnwritableTraceStopsBeforeAnyFrame) {
    const Ran ran = run({"--headless", "--trace", "no/such/t.txt", "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "flyover: no/such/t.txt: cannot write: No such file or directory\n");
    // No log either: the trace has to be opened before the program itself starts.
    EXPECT_FALSE(std::filesystem::exists(dir / "ERRORS.TXT"));
}

TEST_F(Cli, ATraceThatCannotBeWrittenToTheEndFails) {
    // Opening /dev/full succeeds and writing to it fails for lack of space, so the error can show
    // only once trace data is written out. It must still reach the exit status.
    const Ran ran = run({"--headless", "--frames", "200", "--trace", "/dev/full", "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err.rfind("flyover: /dev/full: cannot write", 0), 0u) << ran.err;
}

TEST_F(Cli, TwoRunsWithTheSameArgumentsGiveTheSameFiles) {
    script("run.keys", "2 +left\n6 -left +up\n12 -up +pgdn\n15 -pgdn +space\n16 -space\n");
    std::string traces[2], pictures[2];
    for (int i = 0; i < 2; ++i) {
        const Ran ran = run({"--headless", "--frames", "30", "--keys", "run.keys", "--trace", "t.txt",
                             "--screenshot", "25:s.png", "h.bmp", "c.bmp"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        traces[i] = read_file(dir / "t.txt");
        pictures[i] = read_file(dir / "s.png");
        // Both runs use the same names, so the files are removed after reading. Otherwise a second
        // run that wrote nothing would be compared with the first run's output and pass.
        std::filesystem::remove(dir / "t.txt");
        std::filesystem::remove(dir / "s.png");
    }
    // A heading and 30 frames, so the traces compared below are complete and not merely equal.
    EXPECT_EQ(count_lines(traces[0]), 31u);
    EXPECT_EQ(traces[0], traces[1]);
    // A PNG file carries these letters in its second to fourth bytes, so two equal files of some
    // other kind do not pass.
    EXPECT_EQ(pictures[0].substr(1, 3), "PNG");
    EXPECT_EQ(pictures[0], pictures[1]);
}

TEST_F(Cli, RunsOverMidnight) {
    // 0x1800AD is three ticks short of 0x1800B0, the BIOS tick count at which a PC's day ends. The
    // run must still finish and trace all ten frames, 11 lines with the heading.
    const Ran ran = run({"--headless", "--start-tick", std::to_string(0x1800AD), "--frames", "10", "--trace", "-",
                         "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(count_lines(ran.out), 11u);
}

}  // namespace
