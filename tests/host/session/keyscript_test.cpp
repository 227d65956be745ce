// Key scripts: what parses, what is refused and on which line, and the
// writer that produces the same syntax.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/session/keyscript.h"

namespace {

using namespace std::string_literals;
using host::FrameKeys;
using host::KeyScript;

std::string repeat(const std::string& word, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += word;
    return out;
}

TEST(KeyScript, GoodScripts) {
    const struct {
        std::string text;
        std::vector<FrameKeys> frames;
    } cases[] = {
        {"", {}},
        {"\n\n", {}},
        {"# a comment\n   \n\t# indented comment +left\n", {}},
        {"1 +left", {{1, {0x4B}}}},
        {"5 +left -left 0xe0 0X4B 0x00 0xff\n", {{5, {0x4B, 0xCB, 0xE0, 0x4B, 0x00, 0xFF}}}},
        {"  7\t+space\r\n", {{7, {0x39}}}},
        {"1 +esc +a +z +space +up +pgup +left +right +down +pgdn",
         {{1, {0x01, 0x1E, 0x2C, 0x39, 0x48, 0x49, 0x4B, 0x4D, 0x50, 0x51}}}},
        {"1 -esc -a -z -space -up -pgup -left -right -down -pgdn",
         {{1, {0x81, 0x9E, 0xAC, 0xB9, 0xC8, 0xC9, 0xCB, 0xCD, 0xD0, 0xD1}}}},
        // Frames come in any order and may repeat; their bytes keep the script's order.
        {"30 +a\n2 +z\n30 -a +up\n", {{2, {0x2C}}, {30, {0x1E, 0x9E, 0x48}}}},
        {"007 +up", {{7, {0x48}}}},
        {"2147483647 +up", {{2147483647, {0x48}}}},
        {"9 " + repeat("+up ", host::kMaxFrameBytes), {{9, std::vector<std::uint8_t>(host::kMaxFrameBytes, 0x48)}}},
    };
    for (const auto& c : cases) {
        const auto parsed = host::parse_key_script(c.text);
        EXPECT_FALSE(parsed.error) << c.text.substr(0, 60) << ": " << parsed.error->message;
        EXPECT_EQ(parsed.script, KeyScript{c.frames}) << c.text.substr(0, 60);
    }
}

// Each bad line is named with a reason (`message` a part of it; `whole`:
// the reason is exactly that, as flyover prints it after FILE:LINE:).
TEST(KeyScript, BadLinesNameTheirLine) {
    const std::string names = "(esc a z space up pgup left right down pgdn)";
    const struct {
        std::string text;
        int line;
        std::string message;
        bool whole = false;
    } cases[] = {
        {"0 +left", 1, "frame number 0, the first frame is 1", true},
        {"1 +left\n\n-5 +up", 3, "bad frame number '-5'", true},
        {"+5 +up", 1, "bad frame number"},
        {"x +up", 1, "bad frame number 'x'"},
        {"1.5 +up", 1, "bad frame number"},
        {"2147483648 +up", 1, "frame number 2147483648 is too large (at most 2147483647)", true},
        {"99999999999999999999999999 +up", 1,
         "frame number 99999999999999999999999999 is too large (at most 2147483647)", true},
        {"# fine\n1 +foo", 2, "unknown key name 'foo'"},
        {"1 +LEFT", 1, "unknown key name 'LEFT' " + names, true},
        {"1 +left\n2 left", 2, "bad event 'left', expected +NAME, -NAME or 0xNN", true},
        {"1 +", 1, "bad event '+'"},
        {"1 -", 1, "bad event"},
        {"1 0x", 1, "bad event"},
        {"1 0x100", 1, "bad byte '0x100', expected 0x00 to 0xff", true},
        {"1 0xg1", 1, "bad byte"},
        {"1 +left # a comment after events", 1, "bad event '#'"},
        {"1 +left\n4", 2, "frame 4 has no events", true},
        {"1 +left\n3 +up\n4 +a\0-a\n"s, 3, "NUL byte in the line", true},
        {"\0"s, 1, "NUL byte"},
        {"1 +" + std::string(100000, 'x'), 1, "unknown key name '" + std::string(40, 'x') + "...' " + names, true},
        {"1 +\x1b[2J", 1, "unknown key name '\\x1b[2J' " + names, true},
        {"1 +\x01\xff", 1, "unknown key name '\\x01\\xff'"},
        {"8 " + repeat("0x05 ", host::kMaxFrameBytes + 1), 1, "frame 8 has more than 1000 key bytes"},
        {"8 " + repeat("0x05 ", 600) + "\n#\n8 " + repeat("0x05 ", 401), 3, "more than 1000 key bytes"},
    };
    for (const auto& c : cases) {
        const auto parsed = host::parse_key_script(c.text);
        ASSERT_TRUE(parsed.error) << c.text.substr(0, 60);
        EXPECT_EQ(parsed.error->line, c.line) << c.text.substr(0, 60);
        if (c.whole) EXPECT_EQ(parsed.error->message, c.message) << c.text.substr(0, 60);
        else
            EXPECT_NE(parsed.error->message.find(c.message), std::string::npos)
                << c.text.substr(0, 60) << " gave: " << parsed.error->message;
        EXPECT_LT(parsed.error->message.size(), 200u);  // one readable line
        EXPECT_EQ(parsed.error->message.find('\n'), std::string::npos);
        EXPECT_TRUE(parsed.script.frames.empty());
    }
}

TEST(KeyScript, WrittenLinesReadBack) {
    std::vector<std::uint8_t> all(256);
    for (int b = 0; b < 256; ++b) all[std::size_t(b)] = std::uint8_t(b);
    const struct {
        std::uint64_t frame;
        std::vector<std::uint8_t> bytes;
        std::string line;
    } cases[] = {
        {17, {0x4B, 0xC8, 0xE0}, "17 +left -up 0xe0"},
        {1, {0x01, 0x81, 0x00, 0x80}, "1 +esc -esc 0x00 0x80"},
        {2147483647, {0x51}, "2147483647 +pgdn"},
        {3, all, ""},
    };
    for (const auto& c : cases) {
        const std::string line = host::format_script_line(c.frame, c.bytes);
        if (!c.line.empty()) {
            EXPECT_EQ(line, c.line);
        }
        const auto parsed = host::parse_key_script(line + "\n");
        ASSERT_FALSE(parsed.error) << line;
        EXPECT_EQ(parsed.script, (KeyScript{{{c.frame, c.bytes}}}));
    }
}

TEST(KeyScript, CursorGivesEachFramesBytesOnce) {
    const auto parsed = host::parse_key_script("2 +up\n5 +a\n6 -a\n");
    host::ScriptCursor cursor(&parsed.script);
    std::vector<std::uint64_t> with_bytes;
    for (std::uint64_t f = 1; f <= 8; ++f) {
        if (const auto* bytes = cursor.bytes_for(f)) {
            with_bytes.push_back(f);
            EXPECT_EQ(bytes->size(), 1u);
        }
    }
    EXPECT_EQ(with_bytes, (std::vector<std::uint64_t>{2, 5, 6}));
    host::ScriptCursor none(nullptr);
    EXPECT_EQ(none.bytes_for(1), nullptr);
}

// Reads `text` in pieces of at most `piece` bytes.
host::ScriptRead pieces_of(const std::string& text, std::size_t piece) {
    return [&text, piece, at = std::size_t{0}](char* buffer, std::size_t size) mutable -> long {
        const std::size_t count = std::min({size, piece, text.size() - at});
        std::copy_n(text.data() + at, count, buffer);
        at += count;
        return static_cast<long>(count);
    };
}

// A script read a piece at a time, as a run reads a file: the checks give
// the same first error on the same line as the whole text's, and the
// frames the same bytes, however the pieces cut the lines (a CR LF, the
// byte-order mark); frames out of order are only said to be so (a run
// then reads the script whole).
TEST(KeyScript, ReadInPiecesItChecksAndGivesWhatTheWholeTextDoes) {
    const std::string texts[] = {
        "",
        "\xEF\xBB\xBF# turn\r\n2 +left\r\n6 -left +a\r\n9 -a\r\n",
        "\xEF\xBB\xBF"
        "2 +left\r6 -left\r\r9 -a",
        "3 +up\n3 -up +a\n4 0x05\n\n",
        "1 +left\n\n-5 +up",
        "# fine\n1 +foo",
        "1 +left\n3 +up\n4 +a\0-a\n"s,
        "8 " + repeat("0x05 ", 600) + "\n#\n8 " + repeat("0x05 ", 401),
        "8 " + repeat("0x05 ", 600) + "\n9 +a\n8 " + repeat("0x05 ", 401),  // out of order: not counted on
        "9 " + repeat("+up ", host::kMaxFrameBytes) + "\n10 +up",
        "1 +" + std::string(200000, 'x'),
        "30 +a\n2 +z\n30 -a +up\n",
    };
    for (const std::string& text : texts) {
        const auto whole = host::parse_key_script(text);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1} << 20}) {
            SCOPED_TRACE(text.substr(0, 40) + " in pieces of " + std::to_string(piece));
            const auto checked = host::check_key_script(pieces_of(text, piece), std::size_t{1} << 26);
            EXPECT_EQ(checked.read_error, 0);
            EXPECT_FALSE(checked.too_long);
            if (!checked.rising) continue;  // read whole, as parse_key_script does
            ASSERT_EQ(bool(checked.error), bool(whole.error));
            if (whole.error) {
                EXPECT_EQ(checked.error->line, whole.error->line);
                EXPECT_EQ(checked.error->message, whole.error->message);
                continue;
            }
            EXPECT_EQ(checked.last_frame, whole.script.frames.empty() ? 0 : whole.script.frames.back().frame);
            host::StreamedScript streamed(pieces_of(text, piece));
            host::ScriptCursor cursor(&whole.script);
            for (std::uint64_t frame = 1; frame <= checked.last_frame + 1; ++frame) {
                const auto* want = cursor.bytes_for(frame);
                const auto* got = streamed.bytes_for(frame);
                ASSERT_EQ(bool(got), bool(want)) << "frame " << frame;
                if (want) {
                    EXPECT_EQ(*got, *want) << "frame " << frame;
                }
            }
            EXPECT_FALSE(streamed.failure());
        }
    }
    // Out of order, and more than the limit.
    EXPECT_FALSE(host::check_key_script(pieces_of("5 +a\n4 +a\n", 3), 100).rising);
    EXPECT_TRUE(host::check_key_script(pieces_of(std::string(101, '\n'), 7), 100).too_long);
}

// A script that changes after its check (edited in place during the run)
// stops at the first line that no longer reads, with that line's error.
TEST(KeyScript, AScriptThatNoLongerReadsSaysWhere) {
    const std::string text = "1 +up\n2 +sideways\n";
    host::StreamedScript streamed(pieces_of(text, 4));
    ASSERT_NE(streamed.bytes_for(1), nullptr);
    EXPECT_EQ(streamed.bytes_for(2), nullptr);
    ASSERT_TRUE(streamed.failure());
    EXPECT_EQ(streamed.failure()->line, 2);
    EXPECT_NE(streamed.failure()->message.find("unknown key name 'sideways'"), std::string::npos);
}

TEST(KeyScript, KeyNames) {
    EXPECT_EQ(host::key_make_code("space"), 0x39);
    EXPECT_EQ(host::key_make_code("pgup"), 0x49);
    EXPECT_FALSE(host::key_make_code("Space"));
    EXPECT_FALSE(host::key_make_code(""));
}

}  // namespace
