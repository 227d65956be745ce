// Notices read as they should: wrapped to the window's width, shown for as
// long as their length takes to read, and F1's panel naming the keys given.
#include "host/display/notices.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Every byte one unit wide: widths are lengths.
int bytes_wide(std::string_view text) { return static_cast<int>(text.size()); }

TEST(NoticeWrap, LinesBreakAtSpacesAndLineBreaksAndLongWordsBetweenCharacters) {
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"saved flyover-0001.png", 40, {"saved flyover-0001.png"}},
        {"saved flyover-0001.png", 22, {"saved flyover-0001.png"}},  // exactly as wide
        {"one two three four", 9, {"one two", "three", "four"}},
        {"spaces   between  words ", 12, {"spaces", "between", "words"}},
        {"a.jpg: a photo; drop it with an elevation file",
         20,
         {"a.jpg: a photo; drop", "it with an elevation", "file"}},
        {"/a/very/long/path/name.png is bad", 10, {"/a/very/lo", "ng/path/na", "me.png is", "bad"}},
        {"first\nsecond line\n\nlast", 8, {"first", "second", "line", "", "last"}},
        {"", 10, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host::wrap_text(c.text, c.width, bytes_wide), c.lines);
    }
}

TEST(NoticeWrap, AWordIsBrokenBetweenCharactersNeverInsideOne) {
    // "é" is two bytes: a line of three bytes holds "aé", never half an é.
    EXPECT_EQ(host::wrap_text("aééé", 3, bytes_wide), (std::vector<std::string>{"aé", "é", "é"}));
    // Nor does a character wider than the line make an empty line.
    EXPECT_EQ(host::wrap_text("éé", 1, bytes_wide), (std::vector<std::string>{"é", "é"}));
}

TEST(NoticeDuration, TwoSecondsAndSixtyMillisecondsACharacterAtMostTwelve) {
    struct Case {
        std::string text;
        std::chrono::milliseconds duration;
    };
    const std::vector<Case> cases = {
        {"", 2000ms},
        {"saved flyover-0001.png", 2000ms + 22 * 60ms},
        {"é", 2060ms},  // characters, not bytes
        {std::string(100, 'x'), 8000ms},
        {std::string(166, 'x'), 11960ms},
        {std::string(167, 'x'), 12000ms},
        {std::string(1000, 'x'), 12000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(host::notice_duration(c.text), c.duration);
    }
}

TEST(HelpPanel, NamesTheLetterKeysAsGiven) {
    const auto us = host::help_lines({});
    EXPECT_NE(std::find(us.begin(), us.end(), "A, Z: climb, descend"), us.end());
    EXPECT_NE(std::find(us.begin(), us.end(), "Pause, P: hold the flight"), us.end());
    const auto azerty = host::help_lines({"Q", "W", "P"});
    EXPECT_NE(std::find(azerty.begin(), azerty.end(), "Q, W: climb, descend"), azerty.end());
}

}  // namespace
