// Bad input through the real command line: every bad map, key script and
// option gets one line on standard error naming the file or argument and
// the reason, the documented exit status (1 for files and scripts, 2 for
// usage), no sanitizer report, and a well-formed ERRORS.TXT when the
// program got as far as writing one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/bmp.h"

// POSIX leaves this declaration to the program. Run_Flyover hands it on unchanged, so the child
// sees the environment the tests were started with.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing_support::BmpSpec;
using testing_support::make_bmp;
using testing_support::put16;
using testing_support::put32;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// What one run left behind. A run that could not start or had to be killed for time also has empty
// out and err, along with a test failure already recorded.
struct Outcome {
    int status = -1;  // exit status; -1 when killed or hung
    std::string out;
    std::string err;
};

// Runs the flyover binary of this build in `dir`, standard output and error
// captured, at most `seconds` long.
Outcome Run_Flyover(const fs::path& dir, const std::vector<std::string>& args, int seconds = 120) {
    // Files rather than pipes: the child can write any amount without blocking on a parent that
    // reads only after it has ended.
    const fs::path out_path = dir / ".stdout", err_path = dir / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order they are added. The directory changes first, so
    // bare names such as h.bmp resolve in `dir`; for the same reason `dir` must be absolute, or
    // the two capture paths below would be looked up beneath it a second time.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Owns the strings that argv points into, so it must not grow or go away before the spawn.
    std::vector<std::string> all{FLYOVER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);

    Outcome outcome;
    pid_t pid = 0;
    // Returns the error number itself instead of setting errno, which is why strerror gets
    // `spawned` below.
    const int spawned = posix_spawn(&pid, FLYOVER_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << FLYOVER_BINARY << ": " << std::strerror(spawned);
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int wait_status = 0;
    // With WNOHANG, waitpid gives 0 as long as the child runs, so the loop can watch the deadline
    // between short sleeps.
    while (waitpid(pid, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Collects the killed child, which would otherwise stay a zombie. This wait may block,
            // since SIGKILL cannot be ignored.
            waitpid(pid, &wait_status, 0);
            ADD_FAILURE() << "flyover did not finish within " << seconds << " s";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After death by a signal the status stays -1, which matches none of the expected exit
    // statuses, so a crash fails the calling test.
    if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
    outcome.out = read_file(out_path);
    outcome.err = read_file(err_path);
    // Removed so that Expect_Nothing_Else_Written sees just what flyover itself left in the
    // directory.
    fs::remove(out_path);
    fs::remove(err_path);
    return outcome;
}

// Splits at newlines. A final newline adds no empty line, while blank lines inside are kept:
// "a\n\nb\n" gives "a", "" and "b", and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return lines;
}

// The sanitizers name themselves in their reports (AddressSanitizer and the like), and the
// undefined behaviour checks print "runtime error". Searching for both also catches a report that
// did not change the exit status.
void Expect_No_Sanitizer_Report(const std::string& err) {
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

// ERRORS.TXT, if the program wrote one, opens and closes the log.
void Expect_Log_Well_Formed(const fs::path& dir) {
    // A missing log is accepted, because a run may fail before it opens one. Tests that require
    // its absence check that themselves.
    if (!fs::exists(dir / "ERRORS.TXT")) return;
    const std::string log = read_file(dir / "ERRORS.TXT");
    EXPECT_EQ(log.rfind("Error Message System Open.", 0), 0u) << log;
    const std::string closing = "Error Message System Closed.\n";
    // The size is compared first, since the subtraction would wrap around for a log shorter than
    // the closing line.
    EXPECT_TRUE(log.size() >= closing.size() && log.compare(log.size() - closing.size(), closing.size(), closing) == 0)
        << log;
}

// Nothing but the inputs and the log is left in the directory.
void Expect_Nothing_Else_Written(const fs::path& dir, const std::vector<std::string>& inputs) {
    // Looks at the top level only, so a test that passes a folder among its inputs has to check
    // the inside of it separately. An input that has disappeared is not noticed.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "ERRORS.TXT") continue;
        EXPECT_NE(std::find(inputs.begin(), inputs.end(), name), inputs.end()) << "flyover wrote " << name;
    }
}

// The valid map that the bad ones are derived from: 1078 bytes of headers and palette and 512 x
// 512 pixels, 263222 bytes in all.
Bytes Map() {
    return testing_support::make_map([](int x, int y) { return (x * 3 + y * 5) & 0xFF; });
}

// For faults that make_bmp can build from a spec; the fields not touched keep their defaults. It
// takes a plain function pointer, so the lambdas passed in cannot capture.
Bytes Changed(void (*change)(BmpSpec&)) {
    BmpSpec s;
    change(s);
    return make_bmp(s);
}

// Keeps the first `length` bytes of a good map, so its headers still promise the full size.
Bytes Cut(std::size_t length) {
    Bytes b = Map();
    b.resize(length);
    return b;
}

// Overwrites one little field of a good map and leaves the rest alone, so the header can
// contradict the data. The offsets used are 18 for the width, 22 for the height and 34 for
// biSizeImage.
Bytes With32(std::size_t offset, std::uint32_t value) {
    Bytes b = Map();
    put32(b, offset, value);
    return b;
}

// --- Maps ------------------------------------------------------------------

struct BadMap {
    std::string name;
    Bytes bytes;
    std::string reason;  // part of the line after "flyover: FILE: "
};

// Test names may hold only letters, digits and underscores, and must be unique: "biSizeImage 4 GiB
// - 1" becomes "biSizeImage_4_GiB___1". Two cases that differ just in punctuation would collide.
// The cast is needed because isalnum is undefined for negative characters.
std::string Case_Name(const std::string& text) {
    std::string name;
    for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::vector<BadMap> Bad_Maps() {
    // The sizes in the reasons are the 1078 bytes before the pixels plus biSizeImage: 262144 + 1
    // gives 263223. The largest value gives 4294967295 + 1078 = 4294968373, which does not fit in
    // 32 bits; a sum that wrapped would come to 1077 and let the file pass as complete.
    std::vector<BadMap> cases = {
        {"empty", {}, "empty file, not a BMP file"},
        {"one byte", Cut(1), "not a BMP file (no \"BM\" signature)"},
        {"wrong magic", [] { Bytes b = Map(); b[0] = 'P'; b[1] = 'K'; return b; }(), "not a BMP file (no \"BM\" signature)"},
        {"1 bit", Changed([](BmpSpec& s) { s.bit_count = 1; }), "1 bit per pixel, a map must have 8"},
        {"4 bits", Changed([](BmpSpec& s) { s.bit_count = 4; }), "4 bits per pixel, a map must have 8"},
        {"24 bits", Changed([](BmpSpec& s) { s.bit_count = 24; }), "24 bits per pixel, a map must have 8"},
        {"32 bits", Changed([](BmpSpec& s) { s.bit_count = 32; }), "32 bits per pixel, a map must have 8"},
        {"RLE8", Changed([](BmpSpec& s) { s.compression = 1; }), "compressed (RLE8), a map must be uncompressed; flyover-maps convert makes a flyable file of it"},
        {"RLE4", Changed([](BmpSpec& s) { s.compression = 2; }), "compressed (RLE4), a map must be uncompressed; flyover-maps convert makes a flyable file of it"},
        {"640x480", Changed([](BmpSpec& s) { s.width = 640; s.height = 480; }), "640x480, a map must be 512x512"},
        {"512x511", Changed([](BmpSpec& s) { s.height = 511; }), "512x511, a map must be 512x512"},
        {"negative height", With32(22, std::uint32_t(-512)), "512x512 is stored top-down, a map must be stored bottom-up"},
        {"zero width", With32(18, 0), "0x512, a map must be 512x512"},
        {"biSizeImage 0", With32(34, 0), "biSizeImage is 0, it must give the pixel array's size"},
        {"biSizeImage 4 GiB - 1", With32(34, 0xFFFFFFFFu), "truncated: 263222 bytes, the headers and pixels need 4294968373"},
        {"w x h above biSizeImage", With32(34, 512 * 512 - 1), "biSizeImage 262143 is less than 512x512"},
        {"pixels past the end", With32(34, 512 * 512 + 1), "truncated: 263222 bytes, the headers and pixels need 263223"},
        {"pixels cut short", Cut(1078 + 512 * 512 - 1), "truncated: 263221 bytes, the headers and pixels need 263222"},
        {"headers only", Cut(1078), "truncated: 1078 bytes, the headers and pixels need 263222"},
    };
    // Each header truncated at every field boundary.
    for (const std::size_t at : {2, 6, 8, 10})
        cases.push_back({"cut at " + std::to_string(at), Cut(at),
                         "truncated: " + std::to_string(at) + " bytes, a BMP file header needs 14"});
    // From 14 bytes on the file header is whole, so the message changes to the 1078 bytes that
    // headers and palette need: 14 + 40 + 256 x 4. The last length, 1077, is one byte short of
    // that; "headers only" above covers the next one.
    for (const std::size_t at : {14, 18, 22, 26, 28, 30, 34, 38, 42, 46, 50, 54, 1077})
        cases.push_back({"cut at " + std::to_string(at), Cut(at),
                         "truncated: " + std::to_string(at) + " bytes, the headers and palette need 1078"});
    return cases;
}

// GoogleTest finds this by argument type and shows the case's name in its output instead of
// dumping the struct's bytes. The other case types have one for the same reason.
void PrintTo(const BadMap& c, std::ostream* os) { *os << c.name; }

// Ties the parameter type to the fixture; each entry of Bad_Maps() becomes a test of its own.
class BadMapTest : public ::testing::TestWithParam<BadMap> {};

// The bad file as the height map and as the colour map.
TEST_P(BadMapTest, OneLineNamingTheFileAndStatus1) {
    const BadMap& c = GetParam();
    // The other map is good in both rounds, so the message must name the file that is really at
    // fault and not simply the first or second argument.
    for (const bool as_height : {true, false}) {
        SCOPED_TRACE(as_height ? "as the height map" : "as the colour map");
        TempDir dir;
        write_file(dir / "bad.bmp", c.bytes);
        write_file(dir / "good.bmp", Map());
        const std::string bad = (dir / "bad.bmp").string(), good = (dir / "good.bmp").string();
        // The frame limit ends the run quickly should the bad map be accepted, so the test fails
        // on the status rather than on the timeout.
        const Outcome o = Run_Flyover(dir.path(), {"--headless", "--frames", "3", as_height ? bad : good, as_height ? good : bad});
        EXPECT_EQ(o.status, 1);
        // Compares the whole of standard error, so an extra line or a second message fails as
        // well.
        EXPECT_EQ(o.err, "flyover: " + bad + ": " + c.reason + "\n");
        EXPECT_EQ(o.out, "");
        Expect_No_Sanitizer_Report(o.err);
        Expect_Log_Well_Formed(dir.path());
        Expect_Nothing_Else_Written(dir.path(), {"bad.bmp", "good.bmp"});
    }
}

// The generator turns the free-form case names into valid test names; without it the cases would
// merely be numbered.
INSTANTIATE_TEST_SUITE_P(Cli, BadMapTest, ::testing::ValuesIn(Bad_Maps()),
                         [](const auto& info) { return Case_Name(info.param.name); });

// Files that are not plain readable files.
struct BadPath {
    // Used as the test name without conversion, so it has to be letters, digits and underscores
    // from the start.
    std::string name;
    // Puts whatever the case needs at `path`, or leaves it empty for the missing file.
    void (*make)(const fs::path& path);
    std::string reason;
};

void PrintTo(const BadPath& c, std::ostream* os) { *os << c.name; }

// Here the path itself is the problem, so the parameter carries a function that prepares it rather
// than bytes to write.
class BadPathTest : public ::testing::TestWithParam<BadPath> {};

TEST_P(BadPathTest, OneLineNamingTheFileAndStatus1) {
    const BadPath& c = GetParam();
    TempDir dir;
    const fs::path bad = dir / "map.bmp";
    c.make(bad);
    // Permission bits do not stop root, so the file would open and the expected message never
    // come. The check goes by the case's name, which has to stay "unreadable".
    if (c.name == "unreadable" && geteuid() == 0) GTEST_SKIP() << "root reads any file; run as another user to test this";
    write_file(dir / "good.bmp", Map());
    const Outcome o = Run_Flyover(dir.path(), {"--headless", bad.string(), (dir / "good.bmp").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "flyover: " + bad.string() + ": " + c.reason + "\n");
    Expect_No_Sanitizer_Report(o.err);
    Expect_Log_Well_Formed(dir.path());
}

INSTANTIATE_TEST_SUITE_P(
    Cli, BadPathTest,
    ::testing::Values(BadPath{"missing", [](const fs::path&) {}, "cannot open: No such file or directory"},
                      BadPath{"directory", [](const fs::path& p) { fs::create_directory(p); }, "cannot read: Is a directory"},
                      BadPath{"unreadable",
                              [](const fs::path& p) {
                                  // A good map, so that its permissions are the one reason left
                                  // for refusing it.
                                  write_file(p, Map());
                                  chmod(p.c_str(), 0);
                              },
                              "cannot open: Permission denied"}),
    [](const auto& info) { return info.param.name; });

// --- Key scripts ------------------------------------------------------------

struct BadScript {
    std::string name;
    // May contain NUL bytes, so it must be handled by its length and not as a C string.
    std::string text;
    std::string reason;  // the line after "flyover: FILE:"
};

void PrintTo(const BadScript& c, std::ostream* os) { *os << c.name; }

class BadScriptTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScriptTest, OneLineNamingTheFileAndLineAndStatus1) {
    const BadScript& c = GetParam();
    TempDir dir;
    // Copying by iterators keeps an embedded NUL and everything after it.
    write_file(dir / "keys.txt", Bytes(c.text.begin(), c.text.end()));
    write_file(dir / "h.bmp", Map());
    write_file(dir / "c.bmp", Map());
    const std::string keys = (dir / "keys.txt").string();
    const Outcome o = Run_Flyover(dir.path(), {"--headless", "--keys", keys, "h.bmp", "c.bmp"});
    EXPECT_EQ(o.status, 1);
    // No space after the colon: the reason starts with the line number, which gives the form
    // FILE:LINE: message.
    EXPECT_EQ(o.err, "flyover: " + keys + ":" + c.reason + "\n");
    Expect_No_Sanitizer_Report(o.err);
    // Both maps are good and the log is still required to be absent: a script has to be rejected
    // before the program proper starts.
    EXPECT_FALSE(fs::exists(dir / "ERRORS.TXT")) << "the program ran despite the bad script";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, BadScriptTest,
    ::testing::Values(
        BadScript{"event_without_sign", "1 +left\n2 left\n", "2: bad event 'left', expected +NAME, -NAME or 0xNN"},
        BadScript{"no_events", "# fine\n5\n", "2: frame 5 has no events"},
        BadScript{"frame_0", "0 +up\n", "1: frame number 0, the first frame is 1"},
        BadScript{"negative_frame", "-3 +up\n", "1: bad frame number '-3'"},
        BadScript{"frame_above_int32", "2147483648 +up\n", "1: frame number 2147483648 is too large (at most 2147483647)"},
        BadScript{"frame_above_uint64", "99999999999999999999999 +up\n",
                  "1: frame number 99999999999999999999999 is too large (at most 2147483647)"},
        BadScript{"unknown_name", "1 +jump\n", "1: unknown key name 'jump' (esc a z space up pgup left right down pgdn)"},
        BadScript{"byte_too_large", "1 0x100\n", "1: bad byte '0x100', expected 0x00 to 0xff"},
        BadScript{"very_long_line", "1 +" + std::string(100000, 'x') + "\n",
                  "1: unknown key name '" + std::string(40, 'x') + "...' (esc a z space up pgup left right down pgdn)"},
        BadScript{"nul_byte", std::string("1 +up\n2 +a\0 +z\n", 15), "2: NUL byte in the line"},
        BadScript{"control_bytes_shown_escaped", "1 +\x1b[2J\n",
                  "1: unknown key name '\\x1b[2J' (esc a z space up pgup left right down pgdn)"}),
    [](const auto& info) { return info.param.name; });

TEST(CliKeys, AMissingScriptIsNamed) {
    TempDir dir;
    const std::string keys = (dir / "none.txt").string();
    // The maps named here are never created, so the test also requires the script to be looked at
    // before them.
    const Outcome o = Run_Flyover(dir.path(), {"--headless", "--keys", keys, "h.bmp", "c.bmp"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "flyover: " + keys + ": cannot open: No such file or directory\n");
}

// A directory opens as a stream but reads as nothing: it must not pass for
// an empty script.
TEST(CliKeys, ADirectoryAsTheScriptIsAnError) {
    TempDir dir;
    fs::create_directory(dir / "keys");
    write_file(dir / "h.bmp", Map());
    write_file(dir / "c.bmp", Map());
    const std::string keys = (dir / "keys").string();
    // With both maps good, a directory taken for an empty script would give a normal two-frame run
    // with status 0, which the checks below would catch.
    const Outcome o = Run_Flyover(dir.path(), {"--headless", "--frames", "2", "--keys", keys, "h.bmp", "c.bmp"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "flyover: " + keys + ": cannot read: Is a directory\n");
}

// --- Outputs -----------------------------------------------------------------

struct BadOutput {
    // Also the test name, used as it stands.
    std::string name;
    std::vector<std::string> args;  // before the map names
    std::string message;            // the line after "flyover: "
};

void PrintTo(const BadOutput& c, std::ostream* os) { *os << c.name; }

class BadOutputTest : public ::testing::TestWithParam<BadOutput> {};

// A trace or screenshot that cannot be written fails the run and leaves
// nothing half-written behind.
TEST_P(BadOutputTest, OneLineNamingTheFileAndStatus1) {
    const BadOutput& c = GetParam();
    TempDir dir;
    write_file(dir / "h.bmp", Map());
    write_file(dir / "c.bmp", Map());
    // A folder standing where one case wants to write its trace.
    fs::create_directory(dir / "taken");
    // Two frames, which is what puts the screenshot of frame 5 out of reach in the last case.
    std::vector<std::string> args{"--headless", "--frames", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"h.bmp", "c.bmp"});
    const Outcome o = Run_Flyover(dir.path(), args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "flyover: " + c.message + "\n");
    Expect_No_Sanitizer_Report(o.err);
    Expect_Log_Well_Formed(dir.path());
    // The test made "taken" itself, so it is listed with the inputs; its contents are checked on
    // their own because the listing does not descend into folders.
    Expect_Nothing_Else_Written(dir.path(), {"h.bmp", "c.bmp", "taken"});
    EXPECT_TRUE(fs::is_empty(dir / "taken"));
}

// The paths are relative and resolve in the test's own directory, where "none" does not exist. The
// messages repeat them as they were given.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadOutputTest,
    ::testing::Values(
        BadOutput{"trace_in_missing_folder", {"--trace", "none/t.txt"}, "none/t.txt: cannot write: No such file or directory"},
        BadOutput{"trace_is_a_folder", {"--trace", "taken"}, "taken: cannot write: Is a directory"},
        BadOutput{"screenshot_in_missing_folder",
                  {"--screenshot", "1:none/a.png"},
                  "none/a.png: cannot write: No such file or directory"},
        BadOutput{"screenshot_never_presented",
                  {"--screenshot", "5:a.png"},
                  "a.png: frame 5 was never presented (the run presented 2)"}),
    [](const auto& info) { return info.param.name; });

// --- Options ----------------------------------------------------------------

struct BadOption {
    std::string name;
    // The complete command line after the program name; the test adds nothing to it.
    std::vector<std::string> args;
    std::string message;  // the first line
};

void PrintTo(const BadOption& c, std::ostream* os) { *os << c.name; }

class BadOptionTest : public ::testing::TestWithParam<BadOption> {};

// No maps are written or named: a usage error has to be found from the arguments alone.
TEST_P(BadOptionTest, MessageThenUsageAndStatus2) {
    const BadOption& c = GetParam();
    TempDir dir;
    const Outcome o = Run_Flyover(dir.path(), c.args);
    EXPECT_EQ(o.status, 2);
    const auto lines = Lines(o.err);
    // An ASSERT, because the two lines are indexed next and a shorter list would be read past its
    // end.
    ASSERT_GE(lines.size(), 2u) << o.err;
    EXPECT_EQ(lines[0], "flyover: " + c.message);
    EXPECT_EQ(lines[1].rfind("Usage: flyover ", 0), 0u) << o.err;
    EXPECT_EQ(o.out, "");
    Expect_No_Sanitizer_Report(o.err);
    // The log would show that the program had gone on past its arguments.
    EXPECT_FALSE(fs::exists(dir / "ERRORS.TXT")) << "the program ran despite the usage error";
}

// The numeric cases lie just outside their ranges: -1 and 2147483648 for the frames, 0 for a
// screenshot's frame, and 1573040 for the start tick, whose last valid value is 1573039
// (0x1800AF). In "3::" the first colon belongs to the argument and the second to the message.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadOptionTest,
    ::testing::Values(
        BadOption{"frames_negative", {"--headless", "--frames", "-1"}, "--frames: Value -1 not in range 0 to 2147483647"},
        BadOption{"frames_not_a_number", {"--headless", "--frames", "x"}, "--frames: Value x not in range 0 to 2147483647"},
        BadOption{"frames_too_large",
                  {"--headless", "--frames", "2147483648"},
                  "--frames: Value 2147483648 not in range 0 to 2147483647"},
        BadOption{"screenshot_frame_0",
                  {"--headless", "--screenshot", "0:a.png"},
                  "--screenshot 0:a.png: the frame must be a number from 1 to 2147483647"},
        BadOption{"screenshot_no_frame", {"--headless", "--screenshot", "a.png"}, "--screenshot a.png: expected FRAME:FILE.png"},
        BadOption{"screenshot_no_file", {"--headless", "--screenshot", "3:"}, "--screenshot 3:: expected FRAME:FILE.png"},
        BadOption{"start_tick_past_midnight",
                  {"--headless", "--start-tick", "1573040"},
                  "--start-tick: Value 1573040 not in range 0 to 1573039"},
        BadOption{"unknown_option", {"--headless", "--bogus"}, "The following argument was not expected: --bogus"},
        BadOption{"frames_without_value", {"--headless", "--frames"}, "--frames: 1 required N:UINT in [0 - 2147483647] missing"}),
    [](const auto& info) { return info.param.name; });

// --- The tick clock -----------------------------------------------------------

// The virtual clock starts just before the BIOS count wraps to 0: the
// frames go on through midnight, one tick apart, and the run ends.
class CliClock : public ::testing::TestWithParam<const char*> {};

// The parameter stays a string because it goes onto the command line as it is.
TEST_P(CliClock, AHeadlessRunPassesMidnight) {
    TempDir dir;
    write_file(dir / "h.bmp", Map());
    write_file(dir / "c.bmp", Map());
    // "--trace -" sends the trace to standard output, where Outcome::out picks it up. A clock that
    // stopped advancing could keep the run from ending, so the limit is 60 seconds here.
    const Outcome o = Run_Flyover(
        dir.path(), {"--headless", "--start-tick", GetParam(), "--frames", "10", "--trace", "-", "h.bmp", "c.bmp"}, 60);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const auto lines = Lines(o.out);
    // One line precedes the ten frames, so frame n is at index n. The ASSERT guards the access to
    // lines[10], which must belong to frame 10.
    ASSERT_EQ(lines.size(), 11u) << o.out;
    EXPECT_EQ(lines[10].rfind("10 ", 0), 0u);
    Expect_Log_Well_Formed(dir.path());
}

// Three ticks before midnight (0x1800AF - 3), and the day's last tick itself.
INSTANTIATE_TEST_SUITE_P(Cli, CliClock, ::testing::Values("1572860", "1573039"));

}  // namespace
