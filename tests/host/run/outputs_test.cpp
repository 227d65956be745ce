// Outputs as users aim them: at pipes, links, kept files, standard output,
// long names and full disks; at each other and at the inputs. Nothing a
// user had is lost or clobbered.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/run/child.h"
#include "tests/media/gif_decode.h"
#include "tests/support/bmp.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const std::string kPng = "\x89PNG";
const std::string kGif = "GIF89a";
const std::string kTrace = "frame x y z pitch heading speed autopilot timer crc32\n";

ChildRun run_in(const fs::path& dir, const std::string& binary, const std::vector<std::string>& args,
                ChildSetup setup = {}) {
    setup.dir = dir;
    return run_child(binary, args, std::move(setup));
}

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        write_map(dir / "h.bmp", [](int x, int y) { return (x ^ y) % 70; });
        write_map(dir / "c.bmp", [](int x, int y) { return (x * y) & 255; });
    }
    ChildRun flyover(const std::vector<std::string>& args, ChildSetup setup = {}) {
        return run_in(dir.path(), flyover_binary(), args, setup);
    }
    ChildRun flyover_run_as_shell(const std::vector<std::string>& args) {
        return run_in(dir.path(), "/bin/sh", args, {});
    }
    ChildRun maps(const std::vector<std::string>& args, ChildSetup setup = {}) {
        return run_in(dir.path(), maps_tool_binary(), args, setup);
    }
    void old(const std::string& name) { write_file(dir / name, {'o', 'l', 'd'}); }
    // Every file in the directory: nothing half-written may stay behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names = files_starting(dir.path(), "");
        std::erase_if(names, [](const std::string& n) { return n == ".out" || n == ".err"; });
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir dir;
};

// Each kind of output, and what its file begins with.
struct Writer {
    const char* name;
    std::function<std::vector<std::string>(const std::string& target)> args;
    bool maps_tool;
    std::string magic;
};

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"screenshot",
         [](const std::string& t) {
             return std::vector<std::string>{"--headless", "--frames", "3", "--screenshot", "2:" + t, "h.bmp", "c.bmp"};
         },
         false, kPng},
        {"record",
         [](const std::string& t) {
             return std::vector<std::string>{"--headless", "--frames", "3", "--record", t, "h.bmp", "c.bmp"};
         },
         false, kGif},
        {"trace",
         [](const std::string& t) {
             return std::vector<std::string>{"--headless", "--frames", "3", "--trace", t, "h.bmp", "c.bmp"};
         },
         false, kTrace},
        {"preview",
         [](const std::string& t) {
             return std::vector<std::string>{"preview", "h.bmp", "c.bmp", t};
         },
         true, kPng},
    };
    return all;
}

// A target that exists and is not a regular file is written through; a
// link is followed and what it points at replaced; a replaced file keeps
// its permissions; "-" is standard output.
TEST_F(Outputs, EachKindOfTargetGetsTheOutputAndKeepsWhatItIs) {
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const auto run = [&](const std::string& target) {
            return writer.maps_tool ? maps(writer.args(target)) : flyover(writer.args(target));
        };
        {
            SCOPED_TRACE("a named pipe");
            const fs::path fifo = dir / "pipe";
            fs::remove(fifo);
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            // Read as it comes until the run is over, whether or not it
            // ever opened the pipe.
            const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(fd, 0);
            std::string got;
            std::atomic<bool> over{false};
            std::thread reader([&] {
                char chunk[4096];
                for (;;) {
                    const ssize_t n = read(fd, chunk, sizeof chunk);
                    if (n > 0) got.append(chunk, std::size_t(n));
                    else if (n == 0 && over) return;
                    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
            const ChildRun ran = run("pipe");
            over = true;
            reader.join();
            close(fd);
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_TRUE(fs::is_fifo(fifo));
            EXPECT_TRUE(got.starts_with(writer.magic)) << got.substr(0, 16);
        }
        {
            SCOPED_TRACE("a symbolic link");
            old("real");
            fs::remove(dir / "link");
            fs::create_symlink("real", dir / "link");
            const ChildRun ran = run("link");
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_TRUE(fs::is_symlink(dir / "link"));
            EXPECT_TRUE(read_file(dir / "real").starts_with(writer.magic));
        }
        {
            SCOPED_TRACE("a file with its own permissions");
            old("kept");
            fs::permissions(dir / "kept", fs::perms(0640));
            const ChildRun ran = run("kept");
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_EQ(fs::status(dir / "kept").permissions(), fs::perms(0640));
            EXPECT_TRUE(read_file(dir / "kept").starts_with(writer.magic));
        }
        {
            SCOPED_TRACE("standard output");
            const ChildRun ran = run("-");
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_TRUE(ran.out.starts_with(writer.magic)) << ran.out.substr(0, 16);
            EXPECT_FALSE(fs::exists(dir / "-"));
        }
        // Nothing else is left behind.
        const std::vector<std::string> expected = {"ERRORS.TXT", "c.bmp", "h.bmp", "kept", "link", "pipe", "real"};
        for (const auto& name : files())
            EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end()) << "left behind: " << name;
    }
}

// A name for one of the run's own descriptors is written through it, as
// "-" is: here standard output, appending to a log, which keeps what it had.
TEST_F(Outputs, NamesOfTheRunsDescriptorsAreWrittenThrough) {
    fs::create_symlink("/dev/stdout", dir / "to-stdout");
    for (const Writer& writer : writers()) {
        for (const char* name : {"/dev/stdout", "/dev/fd/1", "to-stdout"}) {
            SCOPED_TRACE(std::string(writer.name) + " to " + name);
            write_file(dir / "run.log", {'o', 'l', 'd', '\n'});
            const int log = open((dir / "run.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(log, 0);
            ChildSetup setup;
            setup.out_fd = log;
            const ChildRun ran = writer.maps_tool ? maps(writer.args(name), setup) : flyover(writer.args(name), setup);
            close(log);
            EXPECT_EQ(ran.status, 0) << ran.err;
            const std::string got = read_file(dir / "run.log");
            EXPECT_TRUE(got.starts_with("old\n" + writer.magic)) << got.substr(0, 16);
            EXPECT_TRUE(fs::is_symlink(dir / "to-stdout"));
        }
    }
    EXPECT_TRUE(files_starting(dir.path(), ".flyover-").empty());
}

// The temporary name beside a target is short: a name of the longest
// length a directory takes still works.
TEST_F(Outputs, ANameOfTheLongestLengthWorks) {
    const std::string longest = std::string(251, 'n') + ".png";
    ChildRun ran = flyover({"--headless", "--frames", "2", "--screenshot", "2:" + longest, "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(read_file(dir / longest).starts_with(kPng));
    fs::remove(dir / longest);
    ran = maps({"preview", "h.bmp", "c.bmp", longest});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(read_file(dir / longest).starts_with(kPng));
}

// A run that fails before its first frame leaves every file as it was.
TEST_F(Outputs, AFailedRunLeavesEarlierFilesAsTheyWere) {
    for (const auto& name : {"keep.gif", "keep.txt", "keep.png"}) old(name);
    const auto before = files();
    const ChildRun ran = flyover({"--headless", "--record", "keep.gif", "--trace", "keep.txt", "--screenshot",
                                  "1:keep.png", "h.bmp", "typo.bmp"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "flyover: typo.bmp: cannot open: No such file or directory\n");
    for (const auto& name : {"keep.gif", "keep.txt", "keep.png"}) EXPECT_EQ(read_file(dir / name), "old") << name;
    auto after = files();
    std::erase(after, "ERRORS.TXT");
    EXPECT_EQ(after, before);
}

// An output that names an input, another output or the program's log is
// a mistake in the command line: refused before anything is read or written.
TEST_F(Outputs, AnOutputNamingAnotherFileOfTheRunIsAUsageError) {
    old("tr.txt");
    const struct {
        std::vector<std::string> args;
        std::string first, second;
        std::string in = "/dev/null";  // standard input
    } cases[] = {
        {{"--trace", "tr.txt", "--record", "tr.txt"}, "--trace tr.txt", "--record tr.txt"},
        {{"--screenshot", "3:same.png", "--record", "same.png"}, "--screenshot 3:same.png", "--record same.png"},
        {{"--screenshot", "3:a.png", "--screenshot", "5:./a.png"}, "--screenshot 3:a.png", "--screenshot 5:./a.png"},
        {{"--trace", "h.bmp", "h.bmp", "c.bmp"}, "--trace h.bmp", "the height map h.bmp"},
        {{"--record", "./c.bmp", "h.bmp", "c.bmp"}, "--record ./c.bmp", "the colour map c.bmp"},
        {{"--trace", "-", "--screenshot", "2:-"}, "--trace -", "--screenshot 2:-"},
        {{"--trace", "ERRORS.TXT"}, "--trace ERRORS.TXT", "ERRORS.TXT"},
        {{"--keys", "tr.txt", "--trace", "tr.txt"}, "--trace tr.txt", "--keys tr.txt"},
        // One descriptor under two names, and the file standard input reads.
        {{"--trace", "/dev/stdout", "--record", "-"}, "--trace /dev/stdout", "--record -"},
        {{"--trace", "-", "--screenshot", "2:/dev/fd/1"}, "--trace -", "--screenshot 2:/dev/fd/1"},
        {{"--keys", "-", "--trace", "tr.txt"}, "--trace tr.txt", "--keys -", "tr.txt"},
        {{"--keys", "/dev/stdin", "--record", "./tr.txt"}, "--record ./tr.txt", "--keys /dev/stdin", "tr.txt"},
    };
    const std::string h = read_file(dir / "h.bmp"), c = read_file(dir / "c.bmp");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.first + " / " + test.second);
        std::vector<std::string> args{"--headless", "--frames", "5"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        ChildSetup setup;
        setup.in = test.in == "/dev/null" ? test.in : (dir / test.in).string();
        const ChildRun ran = flyover(args, setup);
        EXPECT_EQ(ran.status, 2);
        const std::string first_line = ran.err.substr(0, ran.err.find('\n'));
        EXPECT_TRUE(first_line.starts_with("flyover: ")) << ran.err;
        EXPECT_NE(first_line.find(test.first), std::string::npos) << ran.err;
        EXPECT_NE(first_line.find(test.second), std::string::npos) << ran.err;
        EXPECT_FALSE(fs::exists(dir / "ERRORS.TXT"));
        EXPECT_EQ(read_file(dir / "h.bmp"), h);
        EXPECT_EQ(read_file(dir / "c.bmp"), c);
        EXPECT_EQ(read_file(dir / "tr.txt"), "old");
    }
}

// With a standard descriptor closed at start, no output takes its place
// and receives what is printed there (here the built-in terrain notice).
TEST_F(Outputs, ClosedStandardDescriptorsAreNotOutputs) {
    fs::remove(dir / "h.bmp");
    fs::remove(dir / "c.bmp");
    for (const int fd : {2, 1}) {
        SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
        ChildSetup closed;
        closed.closed = {fd};
        const ChildRun ran = flyover({"--headless", "--frames", "3", "--record", "x.gif"}, closed);
        EXPECT_EQ(ran.status, 0);
        const std::string gif = read_file(dir / "x.gif");
        EXPECT_TRUE(gif.starts_with(kGif));
        EXPECT_EQ(gif.find("built-in terrain"), std::string::npos);
        EXPECT_EQ(decode_gif((dir / "x.gif").string()).error, "");
    }
}

// A write that fails says why, in the one line, and the status says so.
TEST_F(Outputs, AFailedWriteSaysWhy) {
    if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    // Through a link: a program that replaced its target instead of
    // writing through would replace the link, never /dev/full itself.
    fs::create_symlink("/dev/full", dir / "full");
    const struct {
        const char* name;
        bool maps_tool;
        std::vector<std::string> args;
        std::string out;  // where standard output goes
    } cases[] = {
        {"screenshot", false, {"--headless", "--frames", "2", "--screenshot", "2:full", "h.bmp", "c.bmp"}, ""},
        {"record", false, {"--headless", "--frames", "2", "--record", "full", "h.bmp", "c.bmp"}, ""},
        {"trace", false, {"--headless", "--frames", "2", "--trace", "-", "h.bmp", "c.bmp"}, "/dev/full"},
        {"preview", true, {"preview", "h.bmp", "c.bmp", "full"}, ""},
        {"help", false, {"--help"}, "/dev/full"},
        {"version", false, {"--version"}, "/dev/full"},
        {"info", true, {"info", "h.bmp"}, "/dev/full"},
        {"maps help", true, {"--help"}, "/dev/full"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ChildSetup setup;
        setup.out = test.out;
        const ChildRun ran = test.maps_tool ? maps(test.args, setup) : flyover(test.args, setup);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(line_count(ran.err), 1u) << ran.err;
        EXPECT_TRUE(ran.err.ends_with(": No space left on device\n")) << ran.err;
        EXPECT_EQ(ran.err.find("libpng"), std::string::npos) << ran.err;
    }
}

// A recording that cannot be written stops a headless run at its first
// failed write, in order: the trace and the log are whole, the recording
// is not there, and one line says why. (The run asks for 100,000 frames.)
TEST_F(Outputs, AFailedRecordingStopsTheRunAtOnce) {
    if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    fs::create_symlink("/dev/full", dir / "full");
    enum class Target { full_device, file_size_limit, closed_pipe };
    const struct {
        const char* name;
        Target target;
        std::string record;
        std::string message;
    } cases[] = {
        {"a full device", Target::full_device, "full", "flyover: full: cannot write: No space left on device\n"},
        // As a full disk does, at 1 MB (dash counts blocks of 512 bytes).
        // The GIF keeps the frames that fit.
        {"a file size limit", Target::file_size_limit, "r.gif",
         "flyover: r.gif: cannot write: File too large (the GIF keeps its first "},
        {"a pipe closed after 1000 bytes", Target::closed_pipe, "-",
         "flyover: standard output: cannot write: Broken pipe\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> args = {"--headless", "--frames",  "100000", "--trace", "t.txt",
                                         "--record",   test.record, "h.bmp",  "c.bmp"};
        std::string binary = flyover_binary();
        if (test.target == Target::file_size_limit) {
            args.insert(args.begin(), {"-c", "ulimit -f 2000 && exec \"$0\" \"$@\"", binary});
            binary = "sh";
        }
        ChildSetup setup;
        setup.dir = dir.path();
        int ends[2] = {-1, -1};
        if (test.target == Target::closed_pipe) {
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            setup.out_fd = ends[1];
        }
        Child child(binary, args, setup);
        if (test.target == Target::closed_pipe) {
            close(ends[1]);
            char chunk[1000];  // as `| head -c 1000` does
            for (std::size_t got = 0; got < sizeof chunk;) {
                const ssize_t n = read(ends[0], chunk + got, sizeof chunk - got);
                if (n <= 0) break;
                got += std::size_t(n);
            }
            close(ends[0]);
        }
        const auto status = child.wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 1);
        if (test.target == Target::file_size_limit) {
            EXPECT_TRUE(child.err().starts_with(test.message) && child.err().ends_with(" frames)\n")) << child.err();
            EXPECT_EQ(decode_gif((dir / "r.gif").string()).error, "");
            fs::remove(dir / "r.gif");
        } else {
            EXPECT_EQ(child.err(), test.message);
        }
        const std::string trace = read_file(dir / "t.txt");
        EXPECT_TRUE(trace.starts_with(kTrace));
        EXPECT_LT(line_count(trace), 1000u) << "the run went on after the failed write";
        EXPECT_TRUE(read_file(dir / "ERRORS.TXT").ends_with("Error Message System Closed.\n"));
        EXPECT_FALSE(fs::exists(dir / "r.gif"));
        EXPECT_TRUE(files_starting(dir.path(), ".flyover-").empty());
    }
}

// Whether this build runs under a sanitizer, which reserves more address
// space than any small limit leaves.
constexpr bool kUnderSanitizer =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// Out of memory while recording: under an address-space limit a little
// above what a run without a recording needs, each kind of recording
// either runs or ends the run with one line naming memory and status 1,
// never an abort (at the least, the program's own maps may be what does
// not fit, and it says so). The limits are found on this machine: the least that
// an unrecorded run flies with, then steps above it.
TEST_F(Outputs, OutOfMemoryWhileRecordingIsOneLineAndStatus1) {
    if (kUnderSanitizer) GTEST_SKIP() << "a sanitizer's shadow memory does not fit a small address-space limit";
    const auto limited = [&](long kilobytes, std::vector<std::string> args) {
        args.insert(args.begin(), {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                                   flyover_binary(), "--headless", "--frames", "20"});
        args.insert(args.end(), {"h.bmp", "c.bmp"});
        return flyover_run_as_shell(args);
    };
    long low = 32 << 10, high = 1 << 20;  // kB
    ASSERT_EQ(limited(high, {}).status, 0) << "1 GB of address space is not enough here";
    while (high - low > 2048) {
        const long middle = (low + high) / 2;
        (limited(middle, {}).status == 0 ? high : low) = middle;
    }
    int out_of_memory = 0;
    const std::regex recording("flyover: r\\.[a-z0-9]+: out of memory while recording( \\([^\n]*\\))?\n");
    const std::regex maps("flyover: [ch]\\.bmp: out of memory [^\n]*\n");
    for (const char* name : {"r.gif", "r.mp4", "r.webm", "r.mkv"}) {
        for (const long above : {0L, 8L << 10, 24L << 10, 64L << 10}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string((high + above) >> 10) + " MB");
            const ChildRun ran = limited(high + above, {"--record", name, "--record-scale", "4"});
            ASSERT_TRUE(ran.status);
            if (*ran.status == 0) continue;
            EXPECT_EQ(*ran.status, 1) << ran.err;
            // x264 says what it could not allocate itself, on a line of its own.
            const std::string ours = std::regex_replace(ran.err, std::regex("x264 \\[error\\]: [^\n]*\n"), "");
            const bool in_recording = std::regex_match(ours, recording);
            EXPECT_TRUE(in_recording || std::regex_match(ours, maps)) << ran.err;
            out_of_memory += in_recording;
            EXPECT_TRUE(read_file(dir / "ERRORS.TXT").ends_with("Error Message System Closed.\n"));
        }
    }
    EXPECT_GT(out_of_memory, 0) << "no limit ran out of memory";
    EXPECT_TRUE(files_starting(dir.path(), ".flyover-").empty());
}

}  // namespace
