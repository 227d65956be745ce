// Inputs that are not what they seem: pipes and devices as maps or logs,
// images of other kinds, scripts with no end or from other editors, empty
// names. Each is refused with its reason, or read, and nothing waits.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "program/maps/bitmap.h"
#include "tests/host/run/child.h"
#include "tests/support/bmp.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A legal 8-bit BMP that stores only 16 palette colours.
std::vector<std::uint8_t> short_palette_bmp() {
    BmpSpec spec;
    spec.clr_used = 16;
    spec.off_bits = 54 + 16 * 4;
    std::vector<std::uint8_t> bytes = make_bmp(spec);
    bytes.erase(bytes.begin() + 54 + 16 * 4, bytes.begin() + 54 + 256 * 4);
    return bytes;
}

void make_fifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }

class OddInputs : public ::testing::Test {
protected:
    void SetUp() override {
        write_map(dir / "h.bmp", [](int x, int y) { return (x ^ y) % 70; });
        write_map(dir / "c.bmp", [](int x, int y) { return (x * y) & 255; });
    }
    // Every run here ends on its own well within the limit; one that
    // waits for a pipe is reported as hanging.
    ChildRun run(const std::string& binary, const std::vector<std::string>& args, ChildSetup setup = {}) {
        setup.dir = dir.path();
        return run_child(binary, args, std::move(setup), 20s);
    }
    ChildRun flyover(const std::vector<std::string>& args, ChildSetup setup = {}) {
        return run(flyover_binary(), args, setup);
    }
    TempDir dir;
};

// Each odd input: how it is made, the run, and what the one line says.
TEST_F(OddInputs, EachIsRefusedWithItsReasonWithoutWaiting) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;  // makes "odd" (or other files) in the directory
        bool maps_tool;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> reason;  // fragments of the line
    } cases[] = {
        {"pipe as height map",
         [](const fs::path& d) { make_fifo(d / "odd"); },
         false,
         {"--headless", "odd", "c.bmp"},
         1,
         {"flyover: odd: ", "a named pipe"}},
        {"pipe as colour map",
         [](const fs::path& d) { make_fifo(d / "odd"); },
         false,
         {"--headless", "h.bmp", "odd"},
         1,
         {"flyover: odd: ", "a named pipe"}},
        {"pipe as default height map",
         [](const fs::path& d) {
             make_fifo(d / "heightd2.bmp");
             fs::copy_file(d / "c.bmp", d / "heightc2.bmp");
         },
         false,
         {"--headless"},
         1,
         {"flyover: heightd2.bmp: ", "a named pipe"}},
        {"pipe to info",
         [](const fs::path& d) { make_fifo(d / "odd"); },
         true,
         {"info", "odd"},
         1,
         {"odd: not usable: ", "a named pipe"}},
        {"device as map",
         [](const fs::path&) {},
         false,
         {"--headless", "/dev/zero", "c.bmp"},
         1,
         {"flyover: /dev/zero: ", "character device"}},
        {"16-colour palette",
         [](const fs::path& d) { write_file(d / "odd", short_palette_bmp()); },
         false,
         {"--headless", "h.bmp", "odd"},
         1,
         {"flyover: odd: ", "16-colour palette", "flyover-maps convert"}},
        {"16-colour palette to info",
         [](const fs::path& d) { write_file(d / "odd", short_palette_bmp()); },
         true,
         {"info", "odd"},
         1,
         {"16-colour palette", "flyover-maps convert"}},
        {"PNG as map",
         [](const fs::path& d) { write_file(d / "odd", bytes_of("\x89PNG\r\n\x1a\n\0\0\0\rIHDR")); },
         false,
         {"--headless", "odd", "c.bmp"},
         1,
         {"flyover: odd: ", "PNG", "flyover-maps convert"}},
        {"JPEG as map",
         [](const fs::path& d) { write_file(d / "odd", bytes_of("\xFF\xD8\xFF\xE0\0\x10JFIF")); },
         false,
         {"--headless", "h.bmp", "odd"},
         1,
         {"flyover: odd: ", "JPEG", "flyover-maps convert"}},
        {"RLE8 BMP as map",
         [](const fs::path& d) {
             BmpSpec spec;
             spec.compression = 1;
             write_file(d / "odd", make_bmp(spec));
         },
         false,
         {"--headless", "odd", "c.bmp"},
         1,
         {"flyover: odd: ", "RLE8", "flyover-maps convert"}},
        {"empty map names", [](const fs::path&) {}, false, {"--headless", "", ""}, 1, {"flyover: \"\"", "height map"}},
        {"key script with no end",
         [](const fs::path&) {},
         false,
         {"--headless", "--keys", "/dev/zero", "h.bmp", "c.bmp"},
         1,
         {"flyover: /dev/zero: ", "64 MiB"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (const auto& name : files_starting(dir.path(), ""))
            if (name != "h.bmp" && name != "c.bmp") fs::remove(dir / name);
        test.make(dir.path());
        const ChildRun ran = run(test.maps_tool ? maps_tool_binary() : flyover_binary(), test.args);
        ASSERT_TRUE(ran.status) << "it waited for its input";
        EXPECT_EQ(*ran.status, test.status) << ran.err;
        const std::string& line = test.maps_tool ? ran.out : ran.err;
        EXPECT_EQ(line_count(line), 1u) << line;
        for (const auto& fragment : test.reason) EXPECT_NE(line.find(fragment), std::string::npos) << line;
    }
}

// A pipe named ERRORS.TXT with no reader is a log that cannot be opened:
// the program flies without one, as it does in an unwritable directory.
TEST_F(OddInputs, APipeNamedAsTheLogDoesNotStopTheRun) {
    make_fifo(dir / "ERRORS.TXT");
    const ChildRun ran = flyover({"--headless", "--frames", "3", "h.bmp", "c.bmp"});
    ASSERT_TRUE(ran.status) << "it waited for a reader of the log";
    EXPECT_EQ(*ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(fs::is_fifo(dir / "ERRORS.TXT"));
}

// The reason of a failed load is the one that load met: it is kept with
// its record, and no second look at the file is needed to word it.
TEST_F(OddInputs, TheReasonComesFromTheOneFailedLoad) {
    write_file(dir / "short.bmp", short_palette_bmp());
    bitmap_file failed{}, loaded{};
    ASSERT_EQ(Load_Bitmap_File(&failed, (dir / "short.bmp").c_str()), 0);
    const std::string reason = Bitmap_Record_Failure(&failed);
    EXPECT_NE(reason.find("16-colour palette"), std::string::npos) << reason;
    // The file changes, and another record loads: the reason stays.
    fs::copy_file(dir / "h.bmp", dir / "short.bmp", fs::copy_options::overwrite_existing);
    ASSERT_EQ(Load_Bitmap_File(&loaded, (dir / "h.bmp").c_str()), 1);
    EXPECT_EQ(Bitmap_Record_Failure(&failed), reason);
    EXPECT_STREQ(Bitmap_Record_Failure(&loaded), "");
    Unload_Bitmap_File(&loaded);
}

// Empty option values are mistakes in the command line, named as such.
TEST_F(OddInputs, EmptyValuesAreUsageErrors) {
    const struct {
        bool maps_tool;
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {false, {"--headless", "--keys", ""}, "--keys"},
        {false, {"--headless", "--trace", ""}, "--trace"},
        {false, {"--headless", "--record", ""}, "--record"},
        {false, {"--record-keys", ""}, "--record-keys"},
        {false, {"--headless", "--screenshot", "2:"}, "--screenshot"},
        {true, {"info", ""}, "FILE"},
        {true, {"generate", "", "c2.bmp"}, "HEIGHT.bmp"},
        {true, {"preview", "h.bmp", "c.bmp", ""}, "OUT.png"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.named);
        const ChildRun ran = run(test.maps_tool ? maps_tool_binary() : flyover_binary(), test.args);
        EXPECT_EQ(ran.status, 2) << ran.err;
        EXPECT_NE(ran.err.substr(0, ran.err.find('\n')).find(test.named), std::string::npos) << ran.err;
        EXPECT_FALSE(fs::exists(dir / "ERRORS.TXT"));
        EXPECT_FALSE(fs::exists(dir / "c2.bmp"));
    }
}

// A key script from another editor (a byte-order mark, lines ended by CR
// alone) or from standard input flies as the plain one does.
TEST_F(OddInputs, KeyScriptsFromOtherEditorsAndStandardInput) {
    write_file(dir / "plain.keys", bytes_of("# turn\n2 +left\n6 -left +a\n9 -a\n"));
    write_file(dir / "other.keys", bytes_of("\xEF\xBB\xBF# turn\r2 +left\r6 -left +a\r9 -a\r"));
    write_file(dir / "crlf.keys", bytes_of("\xEF\xBB\xBF# turn\r\n2 +left\r\n6 -left +a\r\n9 -a\r\n"));
    write_file(dir / "unsorted.keys", bytes_of("# turn\n6 -left +a\n2 +left\n9 -a\n"));  // read whole, then sorted
    const auto trace = [&](const std::string& keys, ChildSetup setup = {}) {
        const ChildRun ran =
            flyover({"--headless", "--frames", "12", "--keys", keys, "--trace", "-", "h.bmp", "c.bmp"}, setup);
        EXPECT_EQ(ran.status, 0) << keys << ": " << ran.err;
        return ran.out;
    };
    const std::string plain = trace("plain.keys");
    ASSERT_EQ(line_count(plain), 13u);
    EXPECT_EQ(trace("other.keys"), plain);
    EXPECT_EQ(trace("crlf.keys"), plain);
    EXPECT_EQ(trace("unsorted.keys"), plain);
    ChildSetup from_stdin;
    from_stdin.in = (dir / "other.keys").string();
    EXPECT_EQ(trace("-", from_stdin), plain);
    // And the script is flown at all.
    const ChildRun unscripted = flyover({"--headless", "--frames", "12", "--trace", "-", "h.bmp", "c.bmp"});
    EXPECT_NE(unscripted.out, plain);
}

// The peak resident size of a run of flyover to its end, in kilobytes.
long peak_kilobytes(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{flyover_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    // A sanitizer keeps freed memory aside a while: here it would count.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asan_options = std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
        if (chdir(dir.c_str()) == 0) execv(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return usage.ru_maxrss;
}

// A key script is read as the run needs it: a long one (a line a frame
// for 1.6 million frames, 16 MB) costs a run of 20 frames no more memory
// than no script does. Parsed whole, it took 260 MB.
TEST_F(OddInputs, ALongKeyScriptTakesNoMoreMemoryThanNone) {
    {
        std::ofstream script(dir / "long.keys");
        for (int frame = 1; frame <= 1600000; ++frame) script << frame << (frame % 2 ? " +up\n" : " -up\n");
    }
    const std::vector<std::string> run{"--headless", "--frames", "20", "h.bmp", "c.bmp"};
    std::vector<std::string> scripted = run;
    scripted.insert(scripted.begin(), {"--keys", "long.keys"});
    const long without = peak_kilobytes(dir.path(), run);
    const long with = peak_kilobytes(dir.path(), scripted);
    EXPECT_LT(with - without, 8 * 1024) << "kB with the script: " << with << ", without: " << without;
}

}  // namespace
