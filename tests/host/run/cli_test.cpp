// The flyover binary as a user runs it. Bad input through the real command
// line: every bad map, key script and option gets one line on standard
// error naming the file or argument and the reason, the documented exit
// status (1 for files and scripts, 2 for usage), no sanitizer report, and a
// well-formed ERRORS.TXT when the program got as far as writing one. And
// good runs: quiet, the files they were asked for, the same files each time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/record/gif_recorder.h"
#include "host/screen/aspect.h"
#include "program/render_wide/wide.h"
#include "tests/support/bmp.h"
#include "tests/support/png.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing_support::lines_of;
using testing_support::Ran;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::UnusableMap;
using testing_support::write_file;

// Runs the flyover binary of this build in `dir`.
Ran Run_Flyover(const fs::path& dir, const std::vector<std::string>& args) {
    // The binary's path goes first as the program name, and the caller's arguments follow in their
    // order. The run's working directory is `dir`, so tests can pass bare names such as "h.bmp"
    // for files they wrote there.
    std::vector<std::string> argv{testing_support::flyover_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(argv, dir);
}

// Only text is searched: the address, memory and thread sanitizers put "Sanitizer" in their
// reports, while the undefined-behaviour one prints "runtime error". Both searches are needed to
// catch either kind. The whole of standard error is shown on a failure, since the report is the
// useful part.
void Expect_No_Sanitizer_Report(const std::string& err) {
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

// ERRORS.TXT, if the program wrote one, opens and closes the log.
void Expect_Log_Well_Formed(const fs::path& dir) {
    // A run that stops early may leave no log, and that passes here. Tests that require the log,
    // or require its absence, check that themselves.
    if (!fs::exists(dir / "ERRORS.TXT")) return;
    const std::string log = read_file(dir / "ERRORS.TXT");
    // rfind with position 0 can match only at the start, so this is a prefix test; the same idiom
    // is used for the other prefix checks below.
    EXPECT_EQ(log.rfind("Error Message System Open.", 0), 0u) << log;
    const std::string closing = "Error Message System Closed.\n";
    // The size is compared first because the subtraction is unsigned. A 10-byte log against the
    // 29-byte closing line would wrap to a huge position, and compare would throw instead of
    // letting the check fail.
    EXPECT_TRUE(log.size() >= closing.size() && log.compare(log.size() - closing.size(), closing.size(), closing) == 0)
        << log;
}

// Nothing but the inputs and the log is left in the directory.
void Expect_Nothing_Else_Written(const fs::path& dir, const std::vector<std::string>& inputs) {
    // The iteration stays at the top level: a directory counts as one name and its contents are
    // not looked at. Names in `inputs` that are absent are not reported, as only extra entries
    // fail.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "ERRORS.TXT") continue;
        EXPECT_NE(std::find(inputs.begin(), inputs.end(), name), inputs.end()) << "flyover wrote " << name;
    }
}

// The full log of a run, compared byte for byte, spelling included. A run refused for a bad map
// must leave the same text as a good one, so a change to the program's log messages affects both
// tests.
const std::string kLogWithNames =
    "Error Message System Open.\nloading bitmaps\nsetting palette\nallocating buffer\n"
    "building tabless\ninstalling keyboard\nError Message System Closed.\n";

// A valid map whose content does not matter to the tests that use it. The mask keeps each value
// within a byte: at x = 100, y = 50 the sum is 550, stored as 38.
Bytes Map() {
    return testing_support::make_map([](int x, int y) { return (x * 3 + y * 5) & 0xFF; });
}

// --- Maps ------------------------------------------------------------------

// One file of each kind of fault (the loader's own tests take every file of
// the table), as the height map and as the colour map: status 1, the
// loader's reason in one line, the log written whole, nothing else written.
class BadMapTest : public ::testing::TestWithParam<UnusableMap> {};

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so "too short"
// becomes "too_short". Names must also be distinct, so two kinds that differ only in punctuation
// would clash. The cast is needed because isalnum is undefined for negative char values.
std::string Case_Name(const std::string& text) {
    std::string name;
    for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

TEST_P(BadMapTest, OneLineNamingTheFileAndStatus1) {
    const UnusableMap& c = GetParam();
    // Each fault is tried in both positions, because the height map and the colour map are
    // separate arguments and either can be the one refused.
    for (const bool as_height : {true, false}) {
        SCOPED_TRACE(as_height ? "as the height map" : "as the colour map");
        // A new directory for each pass, so that the log and the list of files left behind belong
        // to this run alone.
        TempDir dir;
        write_file(dir / "bad.bmp", c.bytes);
        write_file(dir / "good.bmp", Map());
        const std::string bad = (dir / "bad.bmp").string(), good = (dir / "good.bmp").string();
        // The first map name is the height map and the second the colour map; the two conditionals
        // swap the bad file between those places while the other stays valid.
        const Ran o =
            Run_Flyover(dir.path(), {"--headless", "--frames", "3", as_height ? bad : good, as_height ? good : bad});
        EXPECT_EQ(o.status, 1);
        // The whole of standard error is compared, so a second line or a complaint about the good
        // map fails too. The file is named exactly as it was passed.
        EXPECT_EQ(o.err, "flyover: " + bad + ": " + c.reason + "\n");
        EXPECT_EQ(o.out, "");
        Expect_No_Sanitizer_Report(o.err);
        EXPECT_EQ(read_file(dir / "ERRORS.TXT"), kLogWithNames);
        Expect_Nothing_Else_Written(dir.path(), {"bad.bmp", "good.bmp"});
    }
}

// The test's name comes from the kind of fault, so the kinds must still differ after Case_Name has
// replaced their punctuation.
INSTANTIATE_TEST_SUITE_P(Cli, BadMapTest, ::testing::ValuesIn(testing_support::one_unusable_map_of_each_kind()),
                         [](const auto& info) { return Case_Name(info.param.kind); });

// Files that are not plain readable files.
struct BadPath {
    // Serves as the test's suffix and is also compared in the test body to decide on a skip, so
    // renaming "unreadable" here means renaming it there.
    std::string name;
    // Puts the faulty thing at `path`, or does nothing for the missing file. It is a plain
    // function pointer, so the lambdas given for it cannot capture anything.
    void (*make)(const fs::path& path);
    std::string reason;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const BadPath& c, std::ostream* os) { *os << c.name; }

class BadPathTest : public ::testing::TestWithParam<BadPath> {};

TEST_P(BadPathTest, OneLineNamingTheFileAndStatus1) {
    const BadPath& c = GetParam();
    TempDir dir;
    const fs::path bad = dir / "map.bmp";
    c.make(bad);
    // Root is not held back by permission bits, so the file with mode 0 would open and the
    // expected message would never come. The other two cases do not depend on permissions and run
    // for any user.
    if (c.name == "unreadable" && geteuid() == 0)
        GTEST_SKIP() << "root reads any file; run as another user to test this";
    write_file(dir / "good.bmp", Map());
    // The faulty path stands in the height map's place and the other map is valid, so the one
    // expected line can only be about the faulty path.
    const Ran o = Run_Flyover(dir.path(), {"--headless", bad.string(), (dir / "good.bmp").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "flyover: " + bad.string() + ": " + c.reason + "\n");
    Expect_No_Sanitizer_Report(o.err);
    // Here the log only has to be whole if it exists; its exact text is left to BadMapTest.
    Expect_Log_Well_Formed(dir.path());
}

INSTANTIATE_TEST_SUITE_P(Cli, BadPathTest,
                         ::testing::Values(BadPath{"missing", [](const fs::path&) {},
                                                   "cannot open: No such file or directory"},
                                           BadPath{"directory", [](const fs::path& p) { fs::create_directory(p); },
                                                   "cannot read: Is a directory"},
                                           BadPath{"unreadable",
                                                   [](const fs::path& p) {
                                                       // The content is written before the permissions go,
                                                       // since an ordinary user could not open the file for
                                                       // writing afterwards. Deleting it later needs write
                                                       // permission on the directory, not on the file.
                                                       write_file(p, Map());
                                                       chmod(p.c_str(), 0);
                                                   },
                                                   "cannot open: Permission denied"}),
                         [](const auto& info) { return info.param.name; });

// --- Key scripts ------------------------------------------------------------

struct BadScript {
    std::string name;
    // May hold NUL bytes. A case with one must give the length explicitly, or the string would end
    // at the NUL: "1 +up\n" is 6 bytes and "2 +a\0 +z\n" is 9, hence the 15 in the table.
    std::string text;
    // Starts with the line number, as in "2: NUL byte in the line", so the expected text reads
    // FILE:2: and then the reason.
    std::string reason;  // the line after "flyover: FILE:"
};

void PrintTo(const BadScript& c, std::ostream* os) { *os << c.name; }

class BadScriptTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScriptTest, OneLineNamingTheFileAndLineAndStatus1) {
    const BadScript& c = GetParam();
    TempDir dir;
    // Copied through iterators rather than as a C string, so an embedded NUL and what follows it
    // reach the file.
    write_file(dir / "keys.txt", Bytes(c.text.begin(), c.text.end()));
    // Both maps are valid, so a failure of the run can only come from the script.
    write_file(dir / "h.bmp", Map());
    write_file(dir / "c.bmp", Map());
    const std::string keys = (dir / "keys.txt").string();
    const Ran o = Run_Flyover(dir.path(), {"--headless", "--keys", keys, "h.bmp", "c.bmp"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "flyover: " + keys + ":" + c.reason + "\n");
    Expect_No_Sanitizer_Report(o.err);
    // The log's absence is the sign that the script was refused before the program itself started;
    // a run that got as far as loading maps would have left one.
    EXPECT_FALSE(fs::exists(dir / "ERRORS.TXT")) << "the program ran despite the bad script";
}

// The parser's reasons are tested as units (keyscript_test.cpp); these
// runs show them reaching the user: file and line named, nothing run, and a
// NUL byte or a long line read whole from the file.
INSTANTIATE_TEST_SUITE_P(Cli, BadScriptTest,
                         ::testing::Values(BadScript{"event_without_sign", "1 +left\n2 left\n",
                                                     "2: bad event 'left', expected +NAME, -NAME or 0xNN"},
                                           BadScript{"very_long_line", "1 +" + std::string(100000, 'x') + "\n",
                                                     "1: unknown key name '" + std::string(40, 'x') +
                                                         "...' (esc a z space up pgup left right down pgdn)"},
                                           BadScript{"nul_byte", std::string("1 +up\n2 +a\0 +z\n", 15),
                                                     "2: NUL byte in the line"}),
                         [](const auto& info) { return info.param.name; });

TEST(CliKeys, AMissingScriptIsNamed) {
    TempDir dir;
    const std::string keys = (dir / "none.txt").string();
    // Neither map exists in this directory either. The expected message names the script, which
    // fixes the order: the script is read before the maps are looked for.
    const Ran o = Run_Flyover(dir.path(), {"--headless", "--keys", keys, "h.bmp", "c.bmp"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "flyover: " + keys + ": cannot open: No such file or directory\n");
}

// A directory opens as a stream but reads as nothing: it must not pass for
// an empty script.
TEST(CliKeys, ADirectoryAsTheScriptIsAnError) {
    TempDir dir;
    fs::create_directory(dir / "keys");
    // With both maps in place, a directory mistaken for an empty script would give a good run and
    // status 0, which the check below would catch.
    write_file(dir / "h.bmp", Map());
    write_file(dir / "c.bmp", Map());
    const std::string keys = (dir / "keys").string();
    const Ran o = Run_Flyover(dir.path(), {"--headless", "--frames", "2", "--keys", keys, "h.bmp", "c.bmp"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "flyover: " + keys + ": cannot read: Is a directory\n");
}

// --- Outputs -----------------------------------------------------------------

struct BadOutput {
    // Also compared in the test body to decide on a skip, so the read-only case must keep the same
    // name in both places.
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
    // Made for every case, in two roles: a directory standing where the trace file should go, and
    // a folder that takes no new files. The cases that use neither still check that it stays
    // empty.
    fs::create_directory(dir / "taken");
    // Octal 0555 leaves reading and entering but no writing for anyone. Being empty, the folder
    // can still be removed afterwards, as that needs write permission only on its parent.
    fs::permissions(dir / "taken", fs::perms(0555));  // no new file in it
    // Only this case depends on permission bits. A missing folder, or a folder in the file's
    // place, stops root as well.
    if (c.name == "trace_in_read_only_folder" && geteuid() == 0)
        GTEST_SKIP() << "root writes in any folder; run as another user to test this";
    // The short run matters to one case: a screenshot of frame 5 cannot be taken in 2 frames, and
    // the expected message quotes that 2. Changing the count here changes the message.
    std::vector<std::string> args{"--headless", "--frames", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"h.bmp", "c.bmp"});
    const Ran o = Run_Flyover(dir.path(), args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "flyover: " + c.message + "\n");
    Expect_No_Sanitizer_Report(o.err);
    Expect_Log_Well_Formed(dir.path());
    // "taken" is listed because the check sees directories as entries too. A leftover trace or
    // picture beside the maps would fail here.
    Expect_Nothing_Else_Written(dir.path(), {"h.bmp", "c.bmp", "taken"});
    // The check above does not descend into folders, so a file left inside this one has to be
    // looked for separately.
    EXPECT_TRUE(fs::is_empty(dir / "taken"));
}

// Most cases are about a name that cannot be written at all. The last differs: its name is fine,
// and the fault is that the requested frame lies past the run's end, so no file may appear for it.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadOutputTest,
    ::testing::Values(BadOutput{"trace_in_missing_folder",
                                {"--trace", "none/t.txt"},
                                "none/t.txt: cannot write: No such file or directory"},
                      BadOutput{"trace_is_a_folder", {"--trace", "taken"}, "taken: cannot write: Is a directory"},
                      // The folder is what refuses, and the message names it.
                      BadOutput{"trace_in_read_only_folder",
                                {"--trace", "taken/t.txt"},
                                "taken/t.txt: cannot write: the folder taken is not writable (Permission denied)"},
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
    std::vector<std::string> args;
    // Without the "flyover: " in front, which the test adds. It is matched as a whole line, not as
    // a prefix.
    std::string message;  // the first line
    // The line alone: what it says needs no usage after it (an option that
    // does not exist, the environment's walk).
    bool alone = false;
    // NAME=VALUE settings for the child. The defaults on this field and on `alone` let most table
    // entries stop after the message; an entry that sets this one must give `alone` as well.
    std::vector<std::string> env = {};
};

void PrintTo(const BadOption& c, std::ostream* os) { *os << c.name; }

class BadOptionTest : public ::testing::TestWithParam<BadOption> {};

TEST_P(BadOptionTest, MessageThenUsageAndStatus2) {
    const BadOption& c = GetParam();
    TempDir dir;
    std::vector<std::string> argv{testing_support::flyover_binary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Calls the runner directly because Run_Flyover has no parameter for the environment. The
    // directory is empty and no maps are named, so the error has to come from the options or the
    // environment alone.
    const Ran o = testing_support::run(argv, dir.path(), c.env);
    EXPECT_EQ(o.status, 2);
    const auto lines = lines_of(o.err);
    // An assertion rather than an expectation: with nothing on standard error, reading lines[0]
    // would be out of bounds. The same holds for lines[1] below.
    ASSERT_GE(lines.size(), 1u) << o.err;
    EXPECT_EQ(lines[0], "flyover: " + c.message);
    if (c.alone) {
        EXPECT_EQ(lines.size(), 1u) << o.err;
    } else {
        ASSERT_GE(lines.size(), 2u) << o.err;
        // Only the opening of the usage text is checked, so the list of options can grow without
        // touching this test.
        EXPECT_EQ(lines[1].rfind("Usage: flyover ", 0), 0u) << o.err;
    }
    // The usage after an error belongs on standard error; standard output stays empty so that a
    // pipe reading it gets nothing.
    EXPECT_EQ(o.out, "");
    Expect_No_Sanitizer_Report(o.err);
    EXPECT_FALSE(fs::exists(dir / "ERRORS.TXT")) << "the program ran despite the usage error";
}

// Several entries sit one past a limit: 2147483648 frames against 2147483647, scale 33 against 32,
// tick 1573040 against 1573039, width 319 against 320. The twenty-digit frame count does not fit
// 64 bits, yet must be reported as out of range and not as something other than a number.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadOptionTest,
    ::testing::Values(
        BadOption{"frames_negative", {"--headless", "--frames", "-1"}, "--frames: -1 is not in range 0 to 2147483647"},
        BadOption{"frames_not_a_number",
                  {"--headless", "--frames", "x"},
                  "--frames: x is not a whole number (0 to 2147483647)"},
        BadOption{"frames_too_large",
                  {"--headless", "--frames", "2147483648"},
                  "--frames: 2147483648 is not in range 0 to 2147483647"},
        BadOption{"frames_past_any_number",
                  {"--headless", "--frames", "99999999999999999999"},
                  "--frames: 99999999999999999999 is not in range 0 to 2147483647"},
        BadOption{"scale_a_fraction", {"--scale", "2.5"}, "--scale: 2.5 is not a whole number (1 to 32)"},
        BadOption{"scale_too_large", {"--scale", "33"}, "--scale: 33 is not in range 1 to 32"},
        BadOption{"record_scale_a_fraction",
                  {"--headless", "--record-scale", "1.5"},
                  "--record-scale: 1.5 is not a whole number (1 to 4)"},
        BadOption{"misspelt_option", {"--fulscreen"}, "--fulscreen: no such option; did you mean --fullscreen?", true},
        BadOption{"misspelt_option_with_a_value",
                  {"--headless", "--frame=3"},
                  "--frame: no such option; did you mean --frames?",
                  true},
        BadOption{"one_dash_for_two",
                  {"-record-keys", "k.txt"},
                  "-record-keys: no such option; did you mean --record-keys?",
                  true},
        BadOption{"screenshot_of_another_format",
                  {"--headless", "--screenshot", "5:a.gif"},
                  "--screenshot 5:a.gif: the name must end in .png (a screenshot is a PNG)"},
        BadOption{"record_format_empty",
                  {"--headless", "--record-format", ""},
                  "--record-format \"\": the format must be gif, mp4, webm or mkv"},
        BadOption{"walk_unknown",
                  {"--headless"},
                  "FLYOVER_WALK=fast: no such walk (plain, sse4, avx2, avx512, neon or wasm)",
                  true,
                  {"FLYOVER_WALK=fast"}},
        BadOption{"walk_of_the_page",
                  {"--version"},
                  "FLYOVER_WALK=wasm: the WASM SIMD walk needs WebAssembly (the page's SIMD module)",
                  true,
                  {"FLYOVER_WALK=wasm"}},
        BadOption{"screenshot_frame_0",
                  {"--headless", "--screenshot", "0:a.png"},
                  "--screenshot 0:a.png: the frame must be a number from 1 to 2147483647"},
        BadOption{"screenshot_no_frame",
                  {"--headless", "--screenshot", "a.png"},
                  "--screenshot a.png: expected FRAME:FILE.png"},
        BadOption{"record_scale_headless_without_record",
                  {"--headless", "--record-scale", "2"},
                  "--record-scale: a headless run records only with --record"},
        BadOption{"picture_scale_too_large",
                  {"--headless", "--picture-scale", "5"},
                  "--picture-scale: 5 is not in range 1 to 4"},
        BadOption{
            "screenshot_no_file", {"--headless", "--screenshot", "3:"}, "--screenshot 3:: expected FRAME:FILE.png"},
        BadOption{"start_tick_past_midnight",
                  {"--headless", "--start-tick", "1573040"},
                  "--start-tick: 1573040 is not in range 0 to 1573039"},
        BadOption{
            "unknown_option", {"--headless", "--bogus"}, "--bogus: no such option (flyover --help lists them)", true},
        BadOption{"frames_without_value", {"--headless", "--frames"}, "--frames: 1 required N missing"},
        // The smooth view's size and rate: their own checks, and only with it.
        BadOption{"view_unknown", {"--headless", "--view", "blurry"}, "--view: blurry not in {exact,smooth}"},
        BadOption{"view_size_without_smooth",
                  {"--headless", "--view-size", "1920x1080"},
                  "--view-size 1920x1080: the smooth view's size needs --view smooth"},
        BadOption{"view_rate_without_smooth",
                  {"--headless", "--view", "exact", "--view-rate", "30"},
                  "--view-rate 30: the smooth view's rate needs --view smooth"},
        BadOption{"view_size_not_a_size",
                  {"--headless", "--view", "smooth", "--view-size", "1920"},
                  "--view-size 1920: expected WIDTHxHEIGHT in pixels, e.g. 1920x1080"},
        BadOption{"view_size_not_numbers",
                  {"--headless", "--view", "smooth", "--view-size", "1920x-1080"},
                  "--view-size 1920x-1080: expected WIDTHxHEIGHT in pixels, e.g. 1920x1080"},
        BadOption{"view_size_too_small",
                  {"--headless", "--view", "smooth", "--view-size", "319x200"},
                  "--view-size 319x200: the size must be from 320x200 to 7680x4320"},
        BadOption{"view_size_too_large",
                  {"--headless", "--view", "smooth", "--view-size", "7680x4322"},
                  "--view-size 7680x4322: the size must be from 320x200 to 7680x4320"},
        BadOption{"view_rate_zero",
                  {"--headless", "--view", "smooth", "--view-rate", "0"},
                  "--view-rate: 0 is not in range 1 to 240"},
        BadOption{"view_rate_past_a_gifs",
                  {"--headless", "--view", "smooth", "--view-rate", "60", "--record", "a.gif"},
                  "--view-rate 60: a GIF takes at most 50 pictures a second (each lasts whole hundredths of a "
                  "second); record a clip for more"},
        BadOption{"record_scale_of_the_smooth_view",
                  {"--headless", "--view", "smooth", "--record", "a.gif", "--record-scale", "2"},
                  "--record-scale: the smooth view is recorded at --view-size"},
        BadOption{"picture_scale_of_the_smooth_view",
                  {"--headless", "--view", "smooth", "--picture-scale", "2"},
                  "--picture-scale: the smooth view is saved at --view-size"}),
    [](const auto& info) { return info.param.name; });

// --- The tick clock -----------------------------------------------------------

// The virtual clock starts just before the BIOS count wraps to 0: the
// frames go on through midnight, one tick apart, and the run ends.
class CliClock : public ::testing::TestWithParam<const char*> {};

TEST_P(CliClock, AHeadlessRunPassesMidnight) {
    TempDir dir;
    write_file(dir / "h.bmp", Map());
    write_file(dir / "c.bmp", Map());
    // A trace named "-" goes to standard output, so it can be read from the result without a file.
    const Ran o = Run_Flyover(
        dir.path(), {"--headless", "--start-tick", GetParam(), "--frames", "10", "--trace", "-", "h.bmp", "c.bmp"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const auto lines = lines_of(o.out);
    // One header line and ten frames make 11 lines. This is an assertion because lines[10] is read
    // next.
    ASSERT_EQ(lines.size(), 11u) << o.out;
    // The last line must be frame 10. The space in the pattern keeps a number such as 100 from
    // matching.
    EXPECT_EQ(lines[10].rfind("10 ", 0), 0u);
    Expect_Log_Well_Formed(dir.path());
}

// Three ticks before midnight (0x1800AF - 3), and the day's last tick itself.
INSTANTIATE_TEST_SUITE_P(Cli, CliClock, ::testing::Values("1572860", "1573039"));

// --- Good runs ----------------------------------------------------------------

class Cli : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each starts with these two maps in a
    // directory of its own. Runs within one test share that directory and overwrite each other's
    // log and outputs.
    void SetUp() override {
        // Heights stay from 0 to 69: at x = 100, y = 50 the exclusive or is 86, stored as 16.
        testing_support::write_map(dir / "h.bmp", [](int x, int y) { return (x ^ y) % 70; });
        // The mask keeps the low byte of the product: 20 * 30 = 600 is stored as 88.
        testing_support::write_map(dir / "c.bmp", [](int x, int y) { return (x * y) & 255; });
    }
    Ran run(const std::vector<std::string>& args) { return Run_Flyover(dir.path(), args); }
    TempDir dir;
};

// Counts line ends, so text after the last newline is not counted. For the one-line messages this
// also checks that the line is terminated.
std::size_t Count_Lines(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

TEST_F(Cli, ANormalRunExitsZeroQuietly) {
    const Ran ran = run({"--headless", "--frames", "20", "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(read_file(dir / "ERRORS.TXT"), kLogWithNames);
}

// --picture-scale N saves the 4:3 picture in N x N blocks: row y shows
// frame row aspect_source_row(y / N), as a recording at that scale does.
TEST_F(Cli, PicturesAtTheSizeShown) {
    // The picture at its own size is the reference. It comes from a separate run, so the
    // comparison relies on both runs reaching the same frame 5.
    ASSERT_EQ(run({"--headless", "--frames", "5", "--screenshot", "5:one.png", "h.bmp", "c.bmp"}).status, 0);
    const auto one = testing_support::read_indexed_png(dir / "one.png");
    ASSERT_TRUE(one);
    for (const int scale : {2, 3}) {
        SCOPED_TRACE(scale);
        // The arguments match the reference run except for the scale. big.png is written again on
        // each pass and read back before the next.
        ASSERT_EQ(run({"--headless", "--frames", "5", "--picture-scale", std::to_string(scale), "--screenshot",
                       "5:big.png", "h.bmp", "c.bmp"})
                      .status,
                  0);
        const auto big = testing_support::read_indexed_png(dir / "big.png");
        ASSERT_TRUE(big);
        ASSERT_EQ(big->width, 320 * scale);
        ASSERT_EQ(big->height, 240 * scale);
        // The pixels are compared as palette indexes, which mean the same colours only if the
        // palettes agree.
        EXPECT_EQ(big->palette, one->palette);
        // Differences are counted and checked once, since at scale 3 there are 960 x 720 pixels
        // and a check on each could flood the output. At scale 2, pixel (639, 479) must equal
        // column 319 of the row that aspect_source_row gives for 239.
        int wrong = 0;
        for (int y = 0; y < big->height; ++y)
            for (int x = 0; x < big->width; ++x)
                wrong += big->index(x, y) != one->index(x / scale, host::aspect_source_row(y / scale));
        EXPECT_EQ(wrong, 0);
    }
}

// FLYOVER_WALK makes the renderer take the walk it names (--version says
// which), and each walk this processor runs flies the same course to the
// same picture; an unset or empty one is the processor's best walk.
TEST_F(Cli, FlyoverWalkChoosesTheRenderersWalk) {
    // "plain" must stay first: its trace and picture are the reference that the later walks are
    // compared with in the loop below.
    const struct {
        const char* word;
        int path;
    } walks[] = {{"plain", RENDER_PATH_PLAIN},
                 {"sse4", RENDER_PATH_SSE4},
                 {"avx2", RENDER_PATH_AVX2},
                 {"avx512", RENDER_PATH_AVX512},
                 {"neon", RENDER_PATH_NEON}};
    // Asks the binary which walk it would take under one environment setting, without flying
    // anything.
    const auto version = [&](const std::string& setting) {
        return testing_support::run({testing_support::flyover_binary(), "--version"}, dir.path(), {setting}).out;
    };
    // The expected best walk is worked out in this test's own process and then compared with what
    // the binary reports. It stays empty if Render_Path() gives a value not in the table, and the
    // search below then fails.
    std::string best;
    for (const auto& walk : walks)
        if (walk.path == Render_Path()) best = walk.word;
    // The bare name is the unset case and the name with "=" the empty one. The " (" in the pattern
    // ends the word, so a longer name with the same beginning does not match.
    for (const char* unset : {"FLYOVER_WALK", "FLYOVER_WALK="})
        EXPECT_NE(version(unset).find("renderer walk: " + best + " ("), std::string::npos) << version(unset);
    // The walk's name is accepted whatever its letter case, and reported in lower case.
    EXPECT_NE(version("FLYOVER_WALK=Plain").find("renderer walk: plain ("), std::string::npos);

    std::string plain_trace, plain_picture;
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.word);
        // The function returns a reason as text; a first character other than NUL means this walk
        // cannot run here, so there is nothing to compare.
        if (Render_Path_Missing(walk.path)[0]) continue;  // refused: the option table's case
        const std::string setting = std::string("FLYOVER_WALK=") + walk.word;
        EXPECT_NE(version(setting).find(std::string("renderer walk: ") + walk.word + " ("), std::string::npos)
            << version(setting);
        // The trace has a line for each of the 60 frames and the picture is of the last one, so a
        // walk that drifts on the way and one that only draws differently both show.
        const Ran ran = testing_support::run({testing_support::flyover_binary(), "--headless", "--frames", "60",
                                              "--trace", "t.txt", "--screenshot", "60:s.png", "h.bmp", "c.bmp"},
                                             dir.path(), {setting});
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.err, "");
        if (walk.path == RENDER_PATH_PLAIN) {
            // Kept in memory because the next walk's run writes to the same two file names.
            plain_trace = read_file(dir / "t.txt");
            plain_picture = read_file(dir / "s.png");
        } else {
            EXPECT_EQ(read_file(dir / "t.txt"), plain_trace);
            EXPECT_EQ(read_file(dir / "s.png"), plain_picture);
        }
    }
}

// Map names given the wrong way: a line saying so, and the run as given.
TEST_F(Cli, CommonMistakesWithMapNamesGetALine) {
    // The same stripes would do with any palette; what matters is that this one is not grey, which
    // is how the program tells a colour map. Pixel values stay from 0 to 15.
    testing_support::write_map(
        dir / "colour.bmp", [](int x, int y) { return (x / 8 + y / 8) % 16; },
        [](int i) {
            // Entry 0 is 0, 120, 255 and entry 15 is 240, 120, 15, so the three parts differ. Past
            // 15 the casts wrap, as 16 * 16 = 256 becomes 0, but no pixel uses those entries.
            return std::array<std::uint8_t, 3>{std::uint8_t(i * 16), 120, std::uint8_t(255 - i * 16)};
        });
    struct Case {
        std::vector<std::string> maps;
        // Empty when the run must say nothing.
        std::string said;  // standard error's first line
    };
    const std::vector<Case> cases = {
        {{"h.bmp"},
         "flyover: only one map given (h.bmp): two are needed, the height map and then the colour map; it is "
         "ignored"},
        {{"colour.bmp", "h.bmp"},
         "flyover: colour.bmp and h.bmp look swapped: the height map (grey palette) comes first, then the colour "
         "map; flying them as given"},
        {{"h.bmp", "colour.bmp"}, ""},
        {{"h.bmp", "c.bmp"}, ""},  // two grey palettes: nothing to say
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maps[0]);
        std::vector<std::string> args = {"--headless", "--frames", "3"};
        args.insert(args.end(), c.maps.begin(), c.maps.end());
        const Ran ran = run(args);
        // These lines are advice, not errors: the run still goes ahead and ends with status 0.
        EXPECT_EQ(ran.status, 0) << ran.err;
        const auto lines = lines_of(ran.err);
        // Empty output has no first line, so it is treated as "", which lets the quiet cases use
        // the same comparison. Lines after the first are not checked.
        EXPECT_EQ(lines.empty() ? "" : lines[0], c.said) << ran.err;
    }
}

TEST_F(Cli, HeadlessRunsAHundredFramesByDefault) {
    const Ran ran = run({"--headless", "--trace", "-", "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 0);
    const auto lines = lines_of(ran.out);
    // The header and 100 frames, with no --frames given.
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines.front(), "frame x y z pitch heading speed autopilot timer crc32");
    EXPECT_EQ(lines.back().rfind("100 ", 0), 0u);
}

// Named explicitly, the default names are maps like any other: no built-in
// terrain stands in for them.
TEST_F(Cli, MissingDefaultMapsNamedOnTheCommandLine) {
    // The directory holds only h.bmp and c.bmp, so both names are missing. Exactly one line is
    // expected, about the height map: loading stops at the first map that fails.
    const Ran ran = run({"--headless", "heightd2.bmp", "heightc2.bmp"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "flyover: heightd2.bmp: cannot open: No such file or directory\n");
}

TEST_F(Cli, ABadKeyScriptRunsNothing) {
    testing_support::write_text(dir / "bad.keys", "# fine\n1 +up\n\n4 +jump\n");
    const Ran ran = run({"--headless", "--keys", "bad.keys", "--trace", "t.txt", "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 1);
    // Only the beginning is compared, because a list of the known key names follows.
    EXPECT_EQ(ran.err.rfind("flyover: bad.keys:4: unknown key name 'jump'", 0), 0u) << ran.err;
    EXPECT_EQ(Count_Lines(ran.err), 1u);
    EXPECT_FALSE(fs::exists(dir / "ERRORS.TXT"));
    // The trace must not even be created, so the script is read before any output file is opened.
    EXPECT_FALSE(fs::exists(dir / "t.txt"));
}

TEST_F(Cli, AnUnwritableTraceStopsBeforeAnyFrame) {
    const Ran ran = run({"--headless", "--trace", "no/such/t.txt", "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "flyover: no/such/t.txt: cannot write: No such file or directory\n");
    // No log means that the trace's name was tried before the program started, so the user learns
    // of it without waiting for the flight.
    EXPECT_FALSE(fs::exists(dir / "ERRORS.TXT"));
}

TEST_F(Cli, ATraceThatCannotBeWrittenToTheEndFails) {
    // On Linux this device opens for writing but fails each write as if the disk were full. It
    // therefore gets past the check made on opening and tests the errors that come later.
    if (!testing_support::full_device_present()) GTEST_SKIP() << "no /dev/full device here";
    const Ran ran = run({"--headless", "--frames", "200", "--trace", "/dev/full", "h.bmp", "c.bmp"});
    EXPECT_EQ(ran.status, 1);
    // The system's reason after this is left open.
    EXPECT_EQ(ran.err.rfind("flyover: /dev/full: cannot write", 0), 0u) << ran.err;
}

TEST_F(Cli, TwoRunsWithTheSameArgumentsGiveTheSameFiles) {
    // The script presses, releases and overlaps several keys, so that the flight depends on input.
    // Its last event comes at 16, before the screenshot of frame 25.
    testing_support::write_text(dir / "run.keys", "2 +left\n6 -left +up\n12 -up +pgdn\n15 -pgdn +space\n16 -space\n");
    std::string traces[2], pictures[2];
    for (int i = 0; i < 2; ++i) {
        const Ran ran = run({"--headless", "--frames", "30", "--keys", "run.keys", "--trace", "t.txt", "--screenshot",
                             "25:s.png", "h.bmp", "c.bmp"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        traces[i] = read_file(dir / "t.txt");
        pictures[i] = read_file(dir / "s.png");
        // Both files are removed so that the second pass cannot read the first one's output and
        // pass without having written anything.
        fs::remove(dir / "t.txt");
        fs::remove(dir / "s.png");
    }
    // The header and 30 frames. Without this, two empty traces would count as equal.
    EXPECT_EQ(Count_Lines(traces[0]), 31u);
    EXPECT_EQ(traces[0], traces[1]);
    // A PNG file starts with one byte that is not ASCII and then these three letters. This shows
    // that a real picture was written before the two are compared.
    EXPECT_EQ(pictures[0].substr(1, 3), "PNG");
    EXPECT_EQ(pictures[0], pictures[1]);
}

}  // namespace
