// --help tells a new user what the keys are and where the files go, in
// plain text without the option parser's own notation.
#include <gtest/gtest.h>

#include "media/video/video.h"
#include "tests/support/process.h"

namespace {

TEST(Help, ListsTheKeysAndTheLogAndNoParserClutter) {
    const auto help = testing_support::run({testing_support::flyover_binary(), "--help"});
    ASSERT_EQ(help.status, 0) << help.output();
    for (const char* text :
         {"Usage: flyover [OPTIONS] [--] [HEIGHTMAP COLORMAP]", "--record-keys FILE", "--screenshot F:FILE.png",
          "--aspect 4:3|square", "Left, Right", "A, Z", "Page Up", "Space", "Escape", "Alt+Enter, F11", "F10", "F12",
          "gamepad", "ERRORS.TXT", "heightd2.bmp", "Exit status", "FLYOVER_WALK"})
        EXPECT_NE(help.output().find(text), std::string::npos) << text;
    // F10's default: a clip where this build writes them.
    const std::string f10 = media::video_built_in() ? "recording flyover-NNNN.mp4" : "recording flyover-NNNN.gif";
    EXPECT_NE(help.output().find(f10), std::string::npos) << help.output();
    for (const char* clutter : {"Excludes", "Needs", "UINT", "INT in", "REQUIRED", "maps HEIGHTMAP", " ..."})
        EXPECT_EQ(help.output().find(clutter), std::string::npos) << clutter << " in\n" << help.output();
    EXPECT_TRUE(help.output().ends_with(".\n"));
}

}  // namespace
