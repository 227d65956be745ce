// The page's front-end in this process, against the stand-in page: the
// browser test flies the real page; these see the C++ side in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "host/run/headless.h"
#include "host/session/keyscript.h"
#include "tests/support/files.h"
#include "tests/web/stand_in_page.h"
#include "web/front/front_end.h"

namespace {

using testing_support::read_file;
using testing_support::stand_in_page;
using testing_support::StandInPage;
using web::page::Event;

constexpr int kEscapeUsage = 41;  // USB usage (SDL scancode) of Escape

class PageFrontEnd : public ::testing::Test {
protected:
    void SetUp() override { stand_in_page() = StandInPage{}; }

    testing_support::TempDir dir_;  // no map files: the built-in terrain
    testing_support::ScopedCwd cwd_{dir_.path()};
};

// The virtual clock flies as headless does: the golden flight's trace.
TEST_F(PageFrontEnd, TheVirtualClockFliesTheGoldenFlight) {
    web::Options options;
    options.virtual_clock = true;
    options.session.keys_path = FLYOVER_GOLDEN_DIR "/flight.keys";
    options.session.trace_path = (dir_ / "flight.trace").string();
    const web::RunEnd end = web::run_page(options, {});
    EXPECT_EQ(end.status, 0);
    EXPECT_FALSE(end.maps_changed);

    const std::string expected = read_file(FLYOVER_GOLDEN_DIR "/flight.trace");
    const std::string parts = testing_support::where_lines_part(read_file(dir_ / "flight.trace"), expected);
    if (!parts.empty()) ADD_FAILURE() << "the page's trace parts from flight.trace at " << parts;

    const StandInPage& page = stand_in_page();
    EXPECT_GT(page.pictures, 0);
    EXPECT_GE(page.blanks, 1) << "after the run the screen is text mode: blank";
    EXPECT_GT(page.last_presented, 1000u);
    ASSERT_EQ(page.offered_keys.size(), 1u) << "the key script is offered when the run ends";
    EXPECT_NE(page.offered_keys[0].find("+left"), std::string::npos) << page.offered_keys[0];
}

// With the real clock the page's keys reach the machine: Escape, pressed
// on the page, ends the flight, and the key script that is offered has it.
TEST_F(PageFrontEnd, EscapePressedOnThePageEndsTheRun) {
    stand_in_page().on_wait = [](StandInPage& page, int waits) {
        if (waits == 5) page.send(Event::key_down, kEscapeUsage);
        if (waits == 6) page.send(Event::release_all);
    };
    const web::RunEnd end = web::run_page({}, {});
    EXPECT_EQ(end.status, 0);
    const StandInPage& page = stand_in_page();
    ASSERT_EQ(page.offered_keys.size(), 1u);
    EXPECT_NE(page.offered_keys[0].find("+esc"), std::string::npos) << page.offered_keys[0];
}

// A shared flight replays its keys alone: a key pressed on the page before
// its last frame is dropped, one pressed after it flies.
TEST_F(PageFrontEnd, ASharedFlightTakesThePagesKeysOnlyAfterItsLastFrame) {
    constexpr int kLeftUsage = 80;
    const auto script = dir_ / "shared.keys";
    std::ofstream(script) << "3 +right\n6 -right\n";
    web::Options options;
    options.session.keys_path = script.string();
    options.replay_until = 12;
    stand_in_page().on_wait = [](StandInPage& page, int) {
        const std::uint64_t frame = page.last_presented;
        if (frame == 4 || frame == 14) page.send(Event::key_down, kLeftUsage);
        if (frame == 5 || frame == 15) page.send(Event::key_up, kLeftUsage);
        if (frame == 17) page.send(Event::key_down, kEscapeUsage);
    };
    EXPECT_EQ(web::run_page(options, {}).status, 0);
    const StandInPage& page = stand_in_page();
    ASSERT_EQ(page.offered_keys.size(), 1u);
    const std::string& keys = page.offered_keys[0];
    EXPECT_NE(keys.find("3 +right"), std::string::npos) << keys;
    // The frames that saw Left go down: only the press after the replay.
    constexpr std::uint8_t kLeftMake = 0x4B;
    std::vector<std::uint64_t> left_frames;
    for (const host::FrameKeys& line : host::parse_key_script(keys).script.frames)
        if (std::find(line.bytes.begin(), line.bytes.end(), kLeftMake) != line.bytes.end())
            left_frames.push_back(line.frame);
    ASSERT_EQ(left_frames.size(), 1u) << keys;
    EXPECT_GT(left_frames[0], 12u) << keys;
    EXPECT_NE(keys.find("+esc"), std::string::npos) << keys;
}

// A shared flight taken over: the replay's keys up to the frame shown, the
// keys it held let go in the next, then the page's keys, as one script that
// a headless run replays to the page's own trace. Each replay runs
// fast-forward, as far as the frame it is taken over at.
TEST_F(PageFrontEnd, ATakenOverFlightIsOneScriptThatReplaysIt) {
    constexpr int kLeftUsage = 80, kSpaceUsage = 44;
    struct Press {
        std::uint64_t frame;  // sent while this frame is on the screen
        Event kind;
        int usage;
    };
    struct Case {
        const char* what;
        const char* replay;
        std::uint64_t taken_at;
        std::vector<Press> presses;
        std::uint64_t escape_at;
        const char* flight;
    };
    const Case cases[] = {
        {"a key the replay holds comes up, the page's keys fly",
         "3 +right\n20 -right\n",
         8,
         {{10, Event::key_down, kLeftUsage}, {12, Event::key_up, kLeftUsage}},
         14,
         "3 +right\n9 -right\n11 0xe0 +left\n13 0xe0 -left\n"},
        {"the replay's keys after the frame are not flown",
         "3 +up\n5 -up\n12 +a\n",
         10,
         {{11, Event::key_down, kSpaceUsage}, {12, Event::key_up, kSpaceUsage}},
         15,
         "3 +up\n5 -up\n12 +space\n13 -space\n"},
        {"the replay lets go of a key before the page presses it",
         "2 +left\n",
         5,
         {{5, Event::key_down, kLeftUsage}, {7, Event::key_up, kLeftUsage}},
         9,
         "2 +left\n6 -left 0xe0 +left\n8 0xe0 -left\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stand_in_page() = StandInPage{};
        const auto replay = dir_ / "shared.keys";
        testing_support::write_text(replay, c.replay);
        web::Options options;
        options.session.keys_path = replay.string();
        options.session.trace_path = (dir_ / "page.trace").string();
        options.replay_until = 30;
        stand_in_page().send(Event::replay_speed, 16);
        stand_in_page().on_wait = [&c, sent = std::uint64_t{0}](StandInPage& page, int) mutable {
            // A frame is told as presented once its wait is over: this is the next one's.
            const std::uint64_t frame = page.last_presented + 1;
            if (frame == sent) return;
            sent = frame;
            if (frame == c.taken_at) page.send(Event::take_over);
            for (const Press& press : c.presses)
                if (press.frame == frame) page.send(press.kind, press.usage);
            if (frame == c.escape_at) page.send(Event::key_down, kEscapeUsage);
        };
        ASSERT_EQ(web::run_page(options, {}).status, 0);
        const StandInPage& page = stand_in_page();
        ASSERT_EQ(page.offered_flights.size(), 1u);
        EXPECT_EQ(page.offered_flights[0].second, c.escape_at);
        EXPECT_EQ(page.offered_flights[0].first, c.flight);
        EXPECT_EQ(page.replaying, (std::vector<std::pair<std::uint64_t, int>>{{30, 1}, {30, 16}, {0, 1}}));

        // The whole page flight, Escape and all, flown headless.
        const auto flown = dir_ / "flown.keys";
        testing_support::write_text(flown, page.offered_keys.at(0));
        host::SessionOptions headless;
        headless.keys_path = flown.string();
        headless.trace_path = (dir_ / "headless.trace").string();
        ASSERT_EQ(host::run_headless(headless, {}), 0);
        EXPECT_EQ(read_file(dir_ / "headless.trace"), read_file(dir_ / "page.trace"));
    }
}

// F10 twice records a clip the page is offered, a GIF of the frames
// between; the key goes no further than the front-end.
TEST_F(PageFrontEnd, F10TwiceOffersAClipOfTheFramesBetween) {
    constexpr int kF10Usage = 67;
    // Each at the first wait on its frame: the front-end waits more than once a frame.
    stand_in_page().on_wait = [sent = std::uint64_t{0}](StandInPage& page, int) mutable {
        const std::uint64_t frame = page.last_presented;
        if (frame == sent) return;
        sent = frame;
        if (frame == 3 || frame == 9) page.send(Event::key_down, kF10Usage);
        if (frame == 4 || frame == 10) page.send(Event::key_up, kF10Usage);
        if (frame == 12) page.send(Event::key_down, kEscapeUsage);
    };
    EXPECT_EQ(web::run_page({}, {}).status, 0);
    const StandInPage& page = stand_in_page();
    EXPECT_EQ(page.recording, (std::vector<bool>{true, false}));
    ASSERT_EQ(page.offered_files.size(), 1u);
    EXPECT_EQ(page.offered_files[0].second, "flyover.gif");
    const std::string clip = page.offered_contents[0];
    ASSERT_GT(clip.size(), 13u);
    EXPECT_EQ(clip.substr(0, 6), "GIF89a");
    EXPECT_EQ(clip.substr(6, 4), std::string("\x40\x01\xc8\x00", 4)) << "320 x 200";
    EXPECT_EQ(clip.back(), ';');
    ASSERT_EQ(page.offered_keys.size(), 1u);
    EXPECT_EQ(page.offered_keys[0].find("0x44"), std::string::npos) << "F10 reached the PC: " << page.offered_keys[0];
}

// A pair of maps the loader would not fly is named with its reason, and the
// flight goes on over the maps it had.
TEST_F(PageFrontEnd, OfferedMapsTheLoaderRefusesAreNamedAndTheFlightGoesOn) {
    StandInPage& page = stand_in_page();
    page.offered_maps = {"missing-height.bmp", "missing-color.bmp"};
    page.on_wait = [](StandInPage& p, int waits) {
        if (waits == 2) p.send(Event::maps);
        if (waits == 8) p.send(Event::key_down, kEscapeUsage);
    };
    const web::RunEnd end = web::run_page({}, {});
    EXPECT_EQ(end.status, 0);
    EXPECT_FALSE(end.maps_changed);
    ASSERT_EQ(page.notices.size(), 1u);
    EXPECT_EQ(page.notices[0].rfind("missing-height.bmp: ", 0), 0u) << page.notices[0];
}

// The page's key script is read again by every run: a map offered under its
// name is refused before it can replace the script.
TEST_F(PageFrontEnd, AnOfferedMapMayNotTakeTheKeyScriptsName) {
    const std::string script = "5000 +left\n";
    testing_support::write_text(dir_ / "keys", script);
    StandInPage& page = stand_in_page();
    page.offered_maps = {"colour.bmp", "keys"};
    page.on_wait = [](StandInPage& p, int waits) {
        if (waits == 2) p.send(Event::maps);
        if (waits == 8) p.send(Event::key_down, kEscapeUsage);
    };
    web::Options options;
    options.session.keys_path = "keys";
    const web::RunEnd end = web::run_page(options, {});
    EXPECT_EQ(end.status, 0);
    EXPECT_FALSE(end.maps_changed);
    ASSERT_EQ(page.notices.size(), 1u);
    EXPECT_EQ(page.notices[0].rfind("keys: the page keeps its key script", 0), 0u) << page.notices[0];
    EXPECT_EQ(read_file(dir_ / "keys"), script);
}

}  // namespace
