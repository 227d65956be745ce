/*
 * Collects key bytes by frame and checks that their text, parsed again, gives the same script. A
 * separate file object takes the finished recorder: it reports a path it cannot use when
 * constructed, and puts the text under its name only when written.
 */
#include "host/record/key_script_recorder.h"

#include <gtest/gtest.h>

#include "tests/support/bmp.h"

namespace {

using testing_support::read_file;
using testing_support::TempDir;

TEST(KeyScriptRecorder, BytesGroupByFrameInOrderAndReadBackAsTheSameScript) {
    host::KeyScriptRecorder recorder;
    recorder.add(3, 0xE0);
    recorder.add(3, 0x4B);
    recorder.add(3, 0x01);  // a fed byte after the typed ones of the same frame
    recorder.add(9, 0xE0);
    recorder.add(9, 0xCB);
    recorder.add(12, 0x99);
    const std::string text = recorder.text();
    // The first line is a comment and is skipped. The prefix 0xE0 stays a number while the code
    // after it gets its name: 0x4B is +left, and 0xCB, 128 more, is -left.
    EXPECT_EQ(text.substr(text.find('\n') + 1), "3 0xe0 +left +esc\n9 0xe0 -left\n12 0x99\n");
    EXPECT_EQ(text[0], '#');

    const auto parsed = host::parse_key_script(text);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    EXPECT_EQ(parsed.script, recorder.script());
    ASSERT_EQ(parsed.script.frames.size(), 3u);
    EXPECT_EQ(parsed.script.frames[0].bytes, (std::vector<std::uint8_t>{0xE0, 0x4B, 0x01}));
}

TEST(KeyScriptRecorder, AnEmptyRecordingIsAValidScript) {
    host::KeyScriptRecorder recorder;
    const auto parsed = host::parse_key_script(recorder.text());
    EXPECT_FALSE(parsed.error);
    EXPECT_TRUE(parsed.script.frames.empty());
}

TEST(KeyScriptFile, TheFileAppearsWholeWhenWritten) {
    TempDir dir;
    const auto path = (dir / "keys.txt").string();
    host::KeyScriptFile file(path);
    ASSERT_EQ(file.problem(), "");
    EXPECT_FALSE(std::filesystem::exists(path));  // nothing under the name until the end
    host::KeyScriptRecorder recorder;
    recorder.add(2, 0x39);
    EXPECT_EQ(file.write(recorder), "");
    EXPECT_EQ(read_file(path), recorder.text());
}

TEST(KeyScriptFile, APathThatCannotBeWrittenIsAProblemAtOnce) {
    TempDir dir;
    host::KeyScriptFile file((dir / "missing" / "keys.txt").string());
    // The directory is missing, so the problem is known before anything is recorded, and the write
    // below fails too.
    EXPECT_EQ(file.problem(), "No such file or directory");
    EXPECT_NE(file.write(host::KeyScriptRecorder{}), "");
}

}  // namespace
