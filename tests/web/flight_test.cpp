// A flight as the key script that replays it: cut at a frame, the keys
// still held let go in the frame after.
#include <gtest/gtest.h>

#include <string>

#include "host/session/keyscript.h"
#include "web/front/flight.h"

namespace {

// Takes the script from text to text: parsed, cut at `frames`, then printed again, so a case can
// compare whole flights as strings.
std::string so_far(const std::string& script, std::uint64_t frames) {
    const host::ParsedScript parsed = host::parse_key_script(script);
    // EXPECT, not ASSERT: gtest's fatal checks return without a value, which a function returning
    // a string can't do.
    EXPECT_FALSE(parsed.error) << script;
    return web::script_lines(web::flight_so_far(parsed.script, frames));
}

TEST(FlightSoFar, EndsAtItsFrameWithNoKeyHeld) {
    struct Case {
        const char* what;
        const char* script;
        std::uint64_t frames;
        const char* flight;
    };
    // Releases land on `frames` + 1: cut at 6, "3 +up, 9 -up" drops the line at 9 and gains "7
    // -up". With nothing held, no line is added.
    const Case cases[] = {
        {"nothing held: the lines to the frame", "3 +up\n5 -up\n9 +a\n", 6, "3 +up\n5 -up\n"},
        {"the frame itself is in", "3 +up\n5 -up\n", 5, "3 +up\n5 -up\n"},
        {"a key held comes up after", "3 +up\n9 -up\n", 6, "3 +up\n7 -up\n"},
        {"an extended key comes up as it went down", "2 0xe0 +left\n40 0xe0 -left\n", 10,
         "2 0xe0 +left\n11 0xe0 -left\n"},
        {"the same code plain and extended are two keys", "2 +left 0xe0 +left\n3 -left\n", 5,
         "2 +left 0xe0 +left\n3 -left\n6 0xe0 -left\n"},
        {"several held: in the order of their codes", "1 +space +a\n2 +up\n", 2,
         "1 +space +a\n2 +up\n3 -a -space -up\n"},
        {"a repeat holds no key twice", "1 +a\n2 +a\n3 +a\n", 3, "1 +a\n2 +a\n3 +a\n4 -a\n"},
        {"before the first frame: nothing", "1 +a\n", 0, ""},
    };
    // so_far returns a std::string, so EXPECT_EQ compares text, not pointers.
    for (const Case& c : cases) EXPECT_EQ(so_far(c.script, c.frames), c.flight) << c.what;
}

}  // namespace
