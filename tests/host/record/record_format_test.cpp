// Which format a recording is written in: by the name's extension, by
// --record-format for standard output and names without one, and a usage
// error for any other extension or for a clip this build cannot write.
#include <gtest/gtest.h>

#include "host/record/recording.h"
#include "media/video/video.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

using host::RecordFormat;

// The fallback is webm, so that answer for "-", "pipe" and "dir.mp4/a" shows the name decided
// nothing: a dot in a directory's name is no extension. A bare dot at the end, as in "a.", does
// not fall back but is refused like an unknown extension. Capitals make no difference.
TEST(RecordFormat, TheNameOrTheFallbackChooses) {
    const struct {
        const char* path;
        std::optional<RecordFormat> format;
    } cases[] = {
        {"a.gif", RecordFormat::gif},
        {"a.MP4", RecordFormat::mp4},
        {"dir.x/a.webm", RecordFormat::webm},
        {"a.mkv", RecordFormat::mkv},
        {"-", RecordFormat::webm},
        {"pipe", RecordFormat::webm},
        {"dir.mp4/a", RecordFormat::webm},
        {"a.avi", std::nullopt},
        {"a.gif.txt", std::nullopt},
        {"a.", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(host::record_format_of(test.path, RecordFormat::webm), test.format) << test.path;
}

// The arguments are taken by value so that the program's own path can go in front of them. The
// tests look in this directory for what a run leaves behind.
testing_support::Ran flyover(const testing_support::TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), testing_support::flyover_binary());
    return testing_support::run(args, dir.path());
}

TEST(RecordFormat, AnUnknownFormatIsAUsageErrorNamingTheFormats) {
    // The expected text is only part of the message, so a row may stop before the list of formats
    // ends.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--record", "clip.avi"}, "--record clip.avi: the name must end in .gif, .mp4, .webm or .mkv"},
        {{"--record-format", "avi"}, "--record-format avi: the format must be gif, mp4, webm or mkv"},
        {{"--record", "-", "--record-format", "png"}, "--record-format png: the format must be gif, mp4"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.args.back());
        testing_support::TempDir dir;
        // Two frames without a window, so that a run accepted by mistake still ends by itself.
        std::vector<std::string> args{"--headless", "--frames", "2"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        const auto ran = flyover(dir, args);
        EXPECT_EQ(ran.status, 2);
        EXPECT_NE(ran.err.find(test.says), std::string::npos) << ran.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "ERRORS.TXT"));  // refused before the program starts
    }
}

TEST(RecordFormat, StandardOutputTakesTheChosenFormat) {
    // This test and the next skip on opposite conditions, so a build runs exactly one of them.
    if (!media::video_built_in()) GTEST_SKIP() << "this flyover was built without FFmpeg's libraries";
    testing_support::TempDir dir;
    const auto ran =
        flyover(dir, {"--headless", "--frames", "3", "--record", "-", "--record-format", "mkv", "--record-scale", "1"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // The clip has to start at the very first byte: a line of text printed to standard output
    // before it would fail here.
    EXPECT_EQ(ran.out.substr(0, 4), "\x1A\x45\xDF\xA3");  // Matroska's EBML header
}

TEST(RecordFormat, WithoutTheLibrariesAClipIsAUsageError) {
    if (media::video_built_in()) GTEST_SKIP() << "this flyover writes clips (built with FFmpeg's libraries)";
    // A clip can be asked for by the file's name or by the option. The middle row names no file to
    // record, so the option alone has to be refused.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--record", "clip.mp4"}, {"--record-format", "webm"}, {"--record", "clip.mkv"}}) {
        SCOPED_TRACE(args.back());
        testing_support::TempDir dir;
        std::vector<std::string> all{"--headless", "--frames", "2"};
        all.insert(all.end(), args.begin(), args.end());
        const auto ran = flyover(dir, all);
        EXPECT_EQ(ran.status, 2);
        EXPECT_NE(ran.err.find("clips are not built in"), std::string::npos) << ran.err;
        // The refusal must not leave a started clip behind.
        EXPECT_FALSE(std::filesystem::exists(dir / "clip.mp4"));
    }
}

}  // namespace
