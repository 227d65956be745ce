// Every signal a program can catch ends the run in order: the outputs are
// complete, the log is closed, and a stop during start-up is immediate.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/host/run/child.h"
#include "tests/media/gif_decode.h"
#include "tests/support/bmp.h"
#if defined(FLYOVER_TEST_VIDEO)
#include "tests/support/video_decode.h"
#endif

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Signals : public ::testing::Test {
protected:
    void SetUp() override {
        write_map(dir / "h.bmp", [](int x, int y) { return (x ^ y) % 70; });
        write_map(dir / "c.bmp", [](int x, int y) { return (x * y) & 255; });
        write_file(dir / "keep.txt", {'o', 'l', 'd'});
    }
    ChildSetup in_dir() const {
        ChildSetup setup;
        setup.dir = dir.path();
        return setup;
    }
    void expect_closed_log() const {
        EXPECT_TRUE(read_file(dir / "ERRORS.TXT").ends_with("Error Message System Closed.\n"));
    }
    void expect_complete_gif(const std::string& name) const {
        const auto gif = decode_gif((dir / name).string());
        EXPECT_EQ(gif.error, "");
        EXPECT_FALSE(gif.images.empty());
    }
    // A stop while the run waits for a pipe's reader, before any frame:
    // at once, one line, 128 + N, and every file as it was.
    void expect_stop_during_start_up(int number, const std::string& name, const std::vector<std::string>& args) {
        ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
        Child flyover(flyover_binary(), args, in_dir());
        // The trace is open (it comes first), and the run waits for the pipe.
        // While it runs the kernel says "0"; only a wait it never names is a skip.
        const bool waiting = eventually([&] { return waits_for_pipe_partner(flyover.pid()).value_or(false); }, 10s);
        if (!waiting) GTEST_SKIP() << "the kernel does not say where a process waits (/proc/PID/wchan)";
        flyover.signal(number);
        const auto status = flyover.wait(20s);
        ASSERT_TRUE(status) << "the signal did not end the wait";
        EXPECT_EQ(*status, 128 + number);
        EXPECT_EQ(flyover.err(), "flyover: stopped by " + name + " during start-up\n");
        EXPECT_EQ(read_file(dir / "keep.txt"), "old");
        EXPECT_TRUE(files_starting(dir.path(), ".flyover-").empty());
        EXPECT_FALSE(fs::exists(dir / "ERRORS.TXT"));
    }
    // A stop signal in the middle of a flight ends it as Escape does.
    void expect_orderly_stop(int number) {
        ChildSetup setup = in_dir();
        setup.out = (dir / "trace.txt").string();
        Child flyover(
            flyover_binary(),
            {"--headless", "--frames", "2147483647", "--trace", "-", "--record", "stop.gif", "h.bmp", "c.bmp"}, setup);
        ASSERT_TRUE(eventually([&] { return line_count(read_file(dir / "trace.txt")) > 30; }));
        flyover.signal(number);
        const auto status = flyover.wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(flyover.err(), "");
        expect_closed_log();
        expect_complete_gif("stop.gif");
    }
    TempDir dir;
};

// A hang-up (a closed terminal, a logout) stops the run as Escape does, and
// so do Ctrl+\ (no core is wanted from a fly-over) and the other signals
// that would end it (timeout -s, ulimit -t).
struct StopSignal {
    int number;
    const char* name;
};
void PrintTo(const StopSignal& stop, std::ostream* os) { *os << stop.name; }

class SignalsInFlight : public Signals, public ::testing::WithParamInterface<StopSignal> {};

TEST_P(SignalsInFlight, EndTheRunInOrder) { expect_orderly_stop(GetParam().number); }

INSTANTIATE_TEST_SUITE_P(Signals, SignalsInFlight,
                         ::testing::Values(StopSignal{SIGHUP, "SIGHUP"}, StopSignal{SIGQUIT, "SIGQUIT"},
                                           StopSignal{SIGALRM, "SIGALRM"}, StopSignal{SIGUSR1, "SIGUSR1"},
                                           StopSignal{SIGUSR2, "SIGUSR2"}, StopSignal{SIGXCPU, "SIGXCPU"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The trace's reader goes away: the first failed write stops the run in
// order, says so in one line, and the status is 1.
TEST_F(Signals, SigpipeFromAClosedTraceEndsTheRunInOrder) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);  // the child keeps no read end
    ChildSetup setup = in_dir();
    setup.out_fd = ends[1];
    Child flyover(flyover_binary(),
                  {"--headless", "--frames", "2147483647", "--trace", "-", "--record", "pipe.gif", "h.bmp", "c.bmp"},
                  setup);
    close(ends[1]);
    // As `| head -1` does: the first line, then the pipe is closed.
    char c = 0;
    while (read(ends[0], &c, 1) == 1 && c != '\n') {
    }
    close(ends[0]);
    const auto status = flyover.wait();
    ASSERT_TRUE(status) << "the run went on writing to a closed pipe";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(flyover.err(), "flyover: standard output: cannot write: Broken pipe\n");
    expect_closed_log();
    expect_complete_gif("pipe.gif");
}

TEST_F(Signals, SigintDuringStartUpEndsTheRunAtOnce) {
    expect_stop_during_start_up(SIGINT, "SIGINT",
                                {"--headless", "--trace", "keep.txt", "--record", "pipe", "h.bmp", "c.bmp"});
}

TEST_F(Signals, SigtermDuringStartUpEndsTheRunAtOnce) {
    expect_stop_during_start_up(SIGTERM, "SIGTERM",
                                {"--headless", "--trace", "keep.txt", "--screenshot", "1:pipe", "h.bmp", "c.bmp"});
}

// Signals during start-up end the run at once however many come, and
// take its temporary files with them.
TEST_F(Signals, MoreSignalsDuringStartUpEndTheRunAndRemoveTemporaryFiles) {
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    Child flyover(flyover_binary(), {"--headless", "--trace", "keep.txt", "--record", "pipe", "h.bmp", "c.bmp"},
                  in_dir());
    if (!eventually([&] { return waits_for_pipe_partner(flyover.pid()).value_or(false); }, 10s))
        GTEST_SKIP() << "the kernel does not say where a process waits (/proc/PID/wchan)";
    flyover.signal(SIGTERM);
    flyover.signal(SIGTERM);
    const auto status = flyover.wait(20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(*status == 128 + SIGTERM) << *status;
    EXPECT_EQ(read_file(dir / "keep.txt"), "old");
    EXPECT_TRUE(files_starting(dir.path(), ".flyover-").empty());
}

// Ctrl+C twice: the second, while a clip finishes (held there by the
// test's hook until it comes), makes it finish at once, keeping the
// frames already written, with a line saying how many; a third drops it
// and ends the run as the signal does.
TEST_F(Signals, ASecondSignalKeepsAClipsWrittenFramesAndAThirdDropsIt) {
#if !defined(FLYOVER_TEST_VIDEO)
    GTEST_SKIP() << "this build writes no clips";
#else
    for (const int signals : {2, 3}) {
        SCOPED_TRACE(std::to_string(signals) + " signals");
        const fs::path hold = dir / ("hold" + std::to_string(signals));
        fs::create_directory(hold);
        fs::remove(dir / "trace.txt");  // the last round's, else the run seems to fly at once
        ChildSetup setup = in_dir();
        setup.out = (dir / "trace.txt").string();
        setup.env = {"FLYOVER_TEST_HOLD_FINISH=" + hold.string()};
        Child flyover(flyover_binary(),
                      {"--headless", "--frames", "2147483647", "--trace", "-", "--record", "c.mp4", "--record-scale",
                       "1", "h.bmp", "c.bmp"},
                      setup);
        ASSERT_TRUE(eventually([&] { return line_count(read_file(dir / "trace.txt")) > 30; }));
        flyover.signal(SIGINT);
        ASSERT_TRUE(eventually([&] { return fs::exists(hold / "finishing"); }));
        flyover.signal(SIGINT);
        ASSERT_TRUE(eventually([&] { return fs::exists(hold / "at-once"); }));
        if (signals == 3) flyover.signal(SIGINT);
        else write_file(hold / "go", {});
        const auto status = flyover.wait();
        ASSERT_TRUE(status);
        const std::string again =
            "flyover: SIGINT again: finishing at once, keeping what is complete (a third drops what is not)\n";
        if (signals == 3) {
            EXPECT_EQ(*status, 128 + SIGINT);
            EXPECT_EQ(flyover.err(), again);
            EXPECT_FALSE(fs::exists(dir / "c.mp4"));
            EXPECT_TRUE(files_starting(dir.path(), ".flyover-").empty());
            continue;
        }
        EXPECT_EQ(*status, 1);
        std::smatch said;
        const std::string err = flyover.err();
        ASSERT_TRUE(err.starts_with(again)) << err;
        const std::string rest = err.substr(again.size());
        ASSERT_TRUE(std::regex_match(
            rest, said,
            std::regex("flyover: c\\.mp4: stopped by a second signal: the clip keeps its first ([0-9]+) frames\n")))
            << err;
        EXPECT_GT(std::stoul(said[1]), 10u);
        const auto video = testing_support::decode_video(dir / "c.mp4");
        EXPECT_EQ(video.error, "");
        EXPECT_EQ(video.frames, std::stoul(said[1]));
        expect_closed_log();
        fs::remove(dir / "c.mp4");
    }
#endif
}

// Many outputs open, a stop while the run waits for a pipe: none of the
// outputs leaves a file behind (a table of 64 temporaries once lost 16).
TEST_F(Signals, AStopDuringStartUpLeavesNothingOfManyOutputs) {
    std::vector<std::string> args = {"--headless", "--trace", "keep.txt"};
    for (int i = 1; i <= 80; ++i)
        args.insert(args.end(), {"--screenshot", std::to_string(i) + ":s" + std::to_string(i) + ".png"});
    args.insert(args.end(), {"--record", "pipe", "h.bmp", "c.bmp"});
    expect_stop_during_start_up(SIGINT, "SIGINT", args);
    EXPECT_TRUE(files_starting(dir.path(), "s").empty());
}

// Killed outright in the middle of a flight, the run can finish nothing:
// its outputs never had names, so nothing half-written is left (and the
// space they took is free again).
TEST_F(Signals, SigkillLeavesNoHalfWrittenFiles) {
    const int probe = open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) GTEST_SKIP() << "the file system of " << dir.path() << " has no unnamed files (O_TMPFILE)";
    close(probe);
    ChildSetup setup = in_dir();
    setup.out = (dir / "trace.txt").string();
    Child flyover(flyover_binary(),
                  {"--headless", "--frames", "2147483647", "--trace", "-", "--record", "kill.gif", "--screenshot",
                   "2147483647:kill.png", "h.bmp", "c.bmp"},
                  setup);
    ASSERT_TRUE(eventually([&] { return line_count(read_file(dir / "trace.txt")) > 30; }));
    flyover.signal(SIGKILL);
    ASSERT_EQ(flyover.wait(), 128 + SIGKILL);
    std::vector<std::string> left = files_starting(dir.path(), "");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".err", "ERRORS.TXT", "c.bmp", "h.bmp", "keep.txt", "trace.txt"}));
}

// The progress log is written as it goes: a run killed outright in flight
// leaves it with every start-up line, only the closing one missing.
TEST_F(Signals, SigkillLeavesTheLogOfTheStartUp) {
    ChildSetup setup = in_dir();
    setup.out = (dir / "trace.txt").string();
    Child flyover(flyover_binary(), {"--headless", "--frames", "2147483647", "--trace", "-", "h.bmp", "c.bmp"}, setup);
    ASSERT_TRUE(eventually([&] { return line_count(read_file(dir / "trace.txt")) > 30; }));
    const std::string start_up =
        "Error Message System Open.\nloading bitmaps\nsetting palette\nallocating buffer\nbuilding tabless\n"
        "installing keyboard";
    EXPECT_EQ(read_file(dir / "ERRORS.TXT"), start_up) << "while it flies";
    flyover.signal(SIGKILL);
    ASSERT_EQ(flyover.wait(), 128 + SIGKILL);
    EXPECT_EQ(read_file(dir / "ERRORS.TXT"), start_up);
}

}  // namespace
