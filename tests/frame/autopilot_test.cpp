// The autopilot: one stage on hand-set state, then whole headless runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "program/frame/game.h"
#include "program/base/services.h"
#include "program/frame/stages.h"
#include "program/render/render.h"
#include "tests/frame/flying.h"
#include "tests/support/bmp.h"

namespace {

using namespace testing_support;

// ---------------------------------------------------------------------------
// The stage on its own.

class Autopilot : public ::testing::Test {
protected:
    void SetUp() override {
        Program_Reset_State();
        Build_Tables();
        for (auto& key : keyboard_state) key.store(0);
        heights.assign(512 * 512, 0);
        frame.assign(320 * 200, 0xEE);
        height_map_ptr = heights.data();
        double_buffer = frame.data();
    }
    void TearDown() override { Program_Reset_State(); }

    // The first state along the generator's sequence from 1 whose coming
    // draws satisfy `wanted`.
    static std::uint32_t state_where(const std::function<bool(std::uint32_t)>& wanted) {
        std::uint32_t state = 1;
        for (int i = 0; i < 100000; ++i, state = lcg_next(state)) {
            if (wanted(state)) return state;
        }
        ADD_FAILURE() << "no such state";
        return state;
    }
    bool frame_untouched() const {
        return std::all_of(frame.begin(), frame.end(), [](auto p) { return p == 0xEE; });
    }

    std::vector<std::uint8_t> heights, frame;
};

TEST_F(Autopilot, GeneratorStartsAt1AndIsNeverSeeded) {
    EXPECT_EQ(rand_state, 1u);
    const int first[5] = {16838, 5758, 10113, 17515, 31051};
    std::uint32_t state = 1;
    for (const int value : first) {
        EXPECT_EQ(next_draw(state), value);
        state = lcg_next(state);
    }
    // Five take-overs, one draw each: speed = value % 28 + 4.
    for (const int value : first) {
        autopilot_on = 0;
        autopilot_timer = 1000;
        Autopilot_Stage();
        EXPECT_EQ(speed, value % 28 + 4);
    }
    EXPECT_EQ(rand_state, state);
}

// Each situation consumes exactly its number of draws.
TEST_F(Autopilot, DrawsPerFrameBySituation) {
    const struct {
        const char* situation;
        int on, timer;
        std::function<bool(std::uint32_t)> draws;
        int count;
    } cases[] = {
        {"straight, roll starts nothing", 1, 0, [](auto s) { return next_draw(s) % 100 <= 95; }, 2},
        {"straight, roll starts a manoeuvre", 1, 0, [](auto s) { return next_draw(s) % 100 > 95; }, 5},
        {"straight, roll 95 starts nothing", 1, 0, [](auto s) { return next_draw(s) % 100 == 95; }, 2},
        {"straight, roll 96 starts a manoeuvre", 1, 0, [](auto s) { return next_draw(s) % 100 == 96; }, 5},
        {"straight, roll 99 starts a manoeuvre", 1, 0, [](auto s) { return next_draw(s) % 100 == 99; }, 5},
        {"manoeuvre, drift test misses", 1, 12, [](auto s) { return next_draw(s) % 10 != 1; }, 2},
        {"manoeuvre, drift test hits", 1, 12, [](auto s) { return next_draw(s) % 10 == 1; }, 3},
        {"off, idle count stays at 1000", 0, 999, [](auto) { return true; }, 0},
        {"off, idle count passes 1000", 0, 1000, [](auto) { return true; }, 1},
    };
    for (const auto& c : cases) {
        Program_Reset_State();
        height_map_ptr = heights.data();
        double_buffer = frame.data();
        const std::uint32_t before = state_where(c.draws);
        rand_state = before;
        autopilot_on = c.on;
        autopilot_timer = c.timer;
        Autopilot_Stage();
        EXPECT_EQ(draws_between(before, rand_state), c.count) << c.situation;
    }
}

// A manoeuvre's first frame: timer, turn and speed from three draws, the
// indicator from a fourth, nothing else.
TEST_F(Autopilot, ManoeuvreStartChangesOnlyTimerTurnAndSpeed) {
    const std::uint32_t before = state_where([](auto s) { return next_draw(s) % 100 > 95; });
    rand_state = before;
    autopilot_timer = 0;
    view_pos_z = 300;  // far below the ground's target: no climb in this frame
    heights.assign(heights.size(), 200);
    Autopilot_Stage();
    EXPECT_EQ(autopilot_timer, draw_after(before, 2) % 30 + 10);
    EXPECT_EQ(autopilot_turn, 2 * (draw_after(before, 3) % 2) - 1);
    EXPECT_EQ(speed, draw_after(before, 4) % 28 + 2);
    EXPECT_EQ(frame[1], draw_after(before, 5) % 256);
    EXPECT_EQ(view_ang_y, 480);
    EXPECT_EQ(view_pos_z, 300);
    EXPECT_EQ(view_ang_x, 80);
}

// A straight-flight frame whose roll starts nothing ends any turn and does
// not follow the terrain.
TEST_F(Autopilot, StraightFlightOnlyRollsAndDraws) {
    rand_state = state_where([](auto s) { return next_draw(s) % 100 <= 95; });
    autopilot_timer = 0;
    autopilot_turn = 1;
    view_ang_x = 90;
    heights.assign(heights.size(), 200);
    Autopilot_Stage();
    EXPECT_EQ(autopilot_timer, 0);
    EXPECT_EQ(autopilot_turn, 0);
    EXPECT_EQ(view_ang_y, 480);
    EXPECT_EQ(view_pos_z, 700);
    EXPECT_EQ(view_ang_x, 90);
    EXPECT_EQ(speed, 8);
}

TEST_F(Autopilot, DriftTakesOneOffOrNothing) {
    const std::uint32_t before = state_where([](auto s) { return next_draw(s) % 10 == 1; });
    rand_state = before;
    autopilot_timer = 12;
    speed = 20;
    Autopilot_Stage();
    EXPECT_EQ(speed, 20 + draw_after(before, 2) % 2 - 1);
    EXPECT_EQ(autopilot_timer, 11);
}

// Turn -1 adds 10, +1 subtracts 10; the stage does not wrap the heading.
TEST_F(Autopilot, TurnsTenUnitsAFrameUnwrapped) {
    const struct { int turn, heading, after; } cases[] = {{-1, 1915, 1925}, {1, 5, -5}, {0, 700, 700}};
    for (const auto& c : cases) {
        rand_state = 1;  // the drift test misses
        autopilot_timer = 9;
        autopilot_turn = c.turn;
        view_ang_y = c.heading;
        Autopilot_Stage();
        EXPECT_EQ(view_ang_y, c.after);
    }
}

// Climb step by speed, below the target (pitch from 0, so no relaxation).
TEST_F(Autopilot, ClimbStepBySpeed) {
    heights.assign(heights.size(), 118);  // target 1008
    const struct {
        int speed, climb, pitch;
    } cases[] = {{34, 90, 18}, {32, 90, 18}, {27, 70, 14}, {24, 70, 14}, {11, 30, 6}, {8, 30, 6},    {7, 20, 4},
                 {4, 20, 4},   {3, 10, 2},   {0, 10, 2},   {-1, 0, 0},   {-4, 0, 0},  {-5, -10, -2}, {-8, -10, -2}};
    for (const auto& c : cases) {
        rand_state = 1;  // the drift test misses
        autopilot_timer = 9;
        autopilot_turn = 0;
        speed = c.speed;
        view_pos_z = 500;
        view_ang_x = 0;
        Autopilot_Stage();
        EXPECT_EQ(view_pos_z, 500 + c.climb) << "speed " << c.speed;
        EXPECT_EQ(view_ang_x, c.pitch) << "speed " << c.speed;
    }
}

// Against a target of 64 above the ground: climb below it, hold from it to
// 15 above, sink by 2 further up; then a pitch above 80 relaxes by 1.
TEST_F(Autopilot, FollowsTheGroundWithinABandAndRelaxesThePitch) {
    heights.assign(heights.size(), 50);  // target 464
    const struct {
        int z, pitch, z_after, pitch_after;
    } cases[] = {{463, 80, 493, 85},  {464, 80, 464, 80}, {479, 100, 479, 99}, {480, 100, 478, 99},
                 {1000, 60, 998, 60}, {470, 81, 470, 80}, {470, 79, 470, 79}};
    for (const auto& c : cases) {
        rand_state = 1;
        autopilot_timer = 9;
        speed = 8;
        view_pos_z = c.z;
        view_ang_x = c.pitch;
        Autopilot_Stage();
        EXPECT_EQ(view_pos_z, c.z_after) << "z " << c.z;
        EXPECT_EQ(view_ang_x, c.pitch_after) << "z " << c.z;
    }
}

// The ground is read 24 cells ahead along the heading after this frame's
// turn, from the position before the move, folded onto the map.
TEST_F(Autopilot, LooksAheadAlongTheTurnedHeading) {
    const struct {
        int x, y, heading, turn, peak_x, peak_y;
    } cases[] = {
        {500, 100, 0, 0, 12, 100},     // (500 + 24) & 511
        {100, 500, 470, -1, 100, 12},  // 470 + 10 = 480 looks along +y
        {5, 300, 950, -1, 493, 300},   // 960: along -x, 5 - 24 folds to 493
    };
    for (const auto& c : cases) {
        heights.assign(heights.size(), 0);
        heights[std::size_t(c.peak_y) * 512 + std::size_t(c.peak_x)] = 200;
        rand_state = 1;
        autopilot_timer = 9;
        autopilot_turn = c.turn;
        view_pos_x = c.x;
        view_pos_y = c.y;
        view_ang_y = c.heading;
        view_pos_z = 700;
        Autopilot_Stage();
        EXPECT_EQ(view_pos_z, 730) << "peak at " << c.peak_x << "," << c.peak_y;
        heights[std::size_t(c.peak_y) * 512 + std::size_t(c.peak_x)] = 0;
    }
}

// The indicator: the glyph's set bits take this frame's colour, every other
// pixel keeps what it held.
TEST_F(Autopilot, DrawsTheGlyphInANewColourLeavingOtherPixels) {
    rand_state = 1;
    autopilot_timer = 9;
    Autopilot_Stage();  // drift test 16838 misses, colour 5758 % 256
    for (int row = 0; row < 200; ++row) {
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t want = row < 3 && glyph_bit(x, row) ? 126 : 0xEE;
            ASSERT_EQ(frame[std::size_t(row * 320 + x)], want) << "x " << x << " row " << row;
        }
    }
}

TEST_F(Autopilot, OffCountsIdleFramesAndTakesOverAfter1000) {
    autopilot_on = 0;
    autopilot_timer = 1;
    speed = -20;
    for (int i = 2; i <= 1000; ++i) {
        Autopilot_Stage();
        ASSERT_EQ(autopilot_timer, i);
    }
    EXPECT_EQ(autopilot_on, 0);
    EXPECT_EQ(rand_state, 1u);
    Autopilot_Stage();
    EXPECT_EQ(autopilot_on, 1);
    EXPECT_EQ(autopilot_timer, 0);
    EXPECT_EQ(speed, 16838 % 28 + 4);
    EXPECT_TRUE(frame_untouched());  // no indicator in the take-over frame
}

// ---------------------------------------------------------------------------
// Whole runs.

struct MapPair {
    const char* name;
    int (*height)(int, int);
    int (*colour)(int, int);
};

void PrintTo(const MapPair& maps, std::ostream* out) { *out << maps.name; }

// Terrain that stays well below the flight, so rows 0 to 2 show only the
// indicator.
const MapPair kLowMaps[] = {
    {"level", [](int, int) { return 0; }, [](int x, int y) { return (x ^ y) & 255; }},
    {"hills", [](int x, int y) { return ((x * x + 3 * y * y) >> 9) % 60; },
     [](int x, int y) { return (x + 2 * y) & 255; }},
};

class Course : public ::testing::TestWithParam<MapPair> {
protected:
    void SetUp() override {
        write_map(dir / "h.bmp", GetParam().height);
        write_map(dir / "c.bmp", GetParam().colour);
    }
    Flight run(std::uint64_t frames, const std::string& script = {}) {
        host::SessionOptions options;
        options.frames = frames;
        if (!script.empty()) {
            write_file(dir / "run.keys", std::vector<std::uint8_t>(script.begin(), script.end()));
            options.keys_path = (dir / "run.keys").string();
        }
        Flight flight = fly({"h.bmp", "c.bmp"}, options);
        EXPECT_EQ(flight.status, 0);
        EXPECT_EQ(flight.frames.size(), frames);
        return flight;
    }
    static bool no_indicator(const Seen& s) {
        return std::all_of(s.top.begin(), s.top.end(), [](auto p) { return p == 0; });
    }
    TempDir dir;
    ScopedCwd cwd{dir.path()};
};

// With no key at all the course is fixed by the generator alone.
TEST_P(Course, WithNoKeyPressed) {
    const Flight flight = run(120);
    ASSERT_EQ(flight.frames.size(), 120u);
    std::uint32_t state = 1;
    for (const Seen& s : flight.frames) {
        SCOPED_TRACE("frame " + std::to_string(s.frame));
        const int f = static_cast<int>(s.frame);
        const int draws = draws_between(state, s.rand_state);
        state = s.rand_state;
        EXPECT_EQ(s.autopilot, 1);
        if (f <= 50) {  // the initial leg: terrain following, no turn
            EXPECT_EQ(s.timer, 50 - f);
            EXPECT_EQ(s.turn, 0);
            EXPECT_EQ(s.heading, 480);
            EXPECT_EQ(s.speed, f < 43 ? 8 : 7);
            EXPECT_TRUE(draws == 2 || draws == 3);
        } else if (f < 79) {
            EXPECT_EQ(s.timer, 0);
            EXPECT_EQ(s.heading, 480);
            EXPECT_EQ(s.speed, 7);
            EXPECT_EQ(draws, 2);
        } else if (f == 79) {
            EXPECT_EQ(s.timer, 37);
            EXPECT_EQ(s.turn, 1);
            EXPECT_EQ(s.speed, 24);
            EXPECT_EQ(s.heading, 480);
            EXPECT_EQ(draws, 5);
        } else if (f <= 116) {
            EXPECT_EQ(s.timer, 116 - f);
            EXPECT_EQ(s.heading, 480 - 10 * (f - 79));
            const int before = flight.at(s.frame - 1).speed;
            EXPECT_TRUE(s.speed == before || s.speed == before - 1);
            EXPECT_TRUE(draws == 2 || draws == 3);
        }
        // Nothing but the indicator reaches rows 0 to 2; its colour is the
        // frame's last draw.
        const int colour = lcg_value(s.rand_state) % 256;
        for (int row = 0; row < 3; ++row)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(s.pixel(x, row), glyph_bit(x, row) ? colour : 0) << "x " << x << " row " << row;
    }
    EXPECT_EQ(flight.at(117).heading, 110);
    EXPECT_EQ(flight.at(117).speed, 21);
    EXPECT_EQ(flight.at(116).speed, 21);
    EXPECT_EQ(flight.at(117).timer, 0);
    EXPECT_EQ(flight.at(117).turn, 0);
    EXPECT_EQ(flight.at(1).pixel(1, 0), 126);
    EXPECT_EQ(flight.at(2).pixel(1, 0), 107);
    EXPECT_EQ(flight.at(3).pixel(1, 0), 226);
}

// Left, Right or Space held keep the idle count at 1; the take-over comes
// exactly 1,000 frames after the last frame with one of them held.
TEST_P(Course, TurningKeysHoldOffTheAutopilotForAThousandFrames) {
    for (const std::string key : {"left", "right", "space"}) {
        SCOPED_TRACE(key);
        const Flight flight = run(1010, "2 +" + key + "\n6 -" + key + "\n");
        if (flight.frames.size() != 1010) return;
        EXPECT_EQ(flight.at(1).autopilot, 1);
        for (std::uint64_t f = 2; f <= 5; ++f) {
            EXPECT_EQ(flight.at(f).autopilot, 0);
            EXPECT_EQ(flight.at(f).timer, 1);
        }
        for (std::uint64_t f = 6; f <= 1004; ++f) {
            ASSERT_EQ(flight.at(f).autopilot, 0) << "frame " << f;
            ASSERT_EQ(flight.at(f).timer, int(f) - 4) << "frame " << f;
            ASSERT_EQ(flight.at(f).rand_state, flight.at(1).rand_state) << "frame " << f;
            ASSERT_TRUE(no_indicator(flight.at(f))) << "frame " << f;
        }
        const Seen& take_over = flight.at(1005);
        EXPECT_EQ(take_over.autopilot, 1);
        EXPECT_EQ(take_over.timer, 0);
        EXPECT_EQ(draws_between(flight.at(1004).rand_state, take_over.rand_state), 1);
        EXPECT_EQ(take_over.speed, next_draw(flight.at(1004).rand_state) % 28 + 4);
        EXPECT_TRUE(no_indicator(take_over));
        EXPECT_EQ(flight.at(1006).pixel(1, 0), lcg_value(flight.at(1006).rand_state) % 256);
    }
}

// The other flight keys do not restart the idle count, held or not.
TEST_P(Course, OtherKeysDoNotHoldOffTheAutopilot) {
    const Flight flight = run(1010,
                              "2 +left\n3 -left\n"
                              "10 +up +a +pgup\n"
                              "400 -up -a -pgup +down +z +pgdn\n");
    if (flight.frames.size() != 1010) return;
    for (std::uint64_t f = 3; f <= 1001; ++f) {
        ASSERT_EQ(flight.at(f).autopilot, 0) << "frame " << f;
        ASSERT_EQ(flight.at(f).timer, int(f) - 1) << "frame " << f;
    }
    EXPECT_EQ(flight.at(399).speed, 32);  // the keys did act
    EXPECT_EQ(flight.at(1001).pitch, 80 + 2 * 390 - 2 * 602);
    EXPECT_EQ(flight.at(1002).autopilot, 1);
    EXPECT_EQ(flight.at(1002).timer, 0);
}

INSTANTIATE_TEST_SUITE_P(TwoMaps, Course, ::testing::ValuesIn(kLowMaps),
                         [](const auto& info) { return std::string(info.param.name); });

// Over ground of 118 or more the target lies above the altitude limit: each
// terrain-following frame climbs, the limit holds 1000, and the pitch grows
// by (speed >> 2) * 2 + 1 a frame; straight flight neither climbs nor pitches.
TEST(CourseOverHighGround, ClimbsToTheLimitAndKeepsPitchingUp) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    write_map(dir / "h.bmp", [](int x, int y) { return 118 + (x + y) % 100; });
    write_map(dir / "c.bmp", [](int x, int) { return x & 255; });
    const Flight flight = fly({"h.bmp", "c.bmp"}, 130);
    ASSERT_EQ(flight.frames.size(), 130u);
    int z = 700, pitch = 80, timer = 50;
    for (const Seen& s : flight.frames) {
        // A frame follows the ground when it begins inside a manoeuvre.
        const bool following = timer > 0;
        timer = s.timer;
        if (following) {
            const int climbed = z + ((s.speed >> 2) + 1) * 10;
            z = climbed > 992 ? 1000 : climbed;
            pitch += (s.speed >> 2) * 2 + 1;
        }
        EXPECT_EQ(s.z, z) << "frame " << s.frame;
        EXPECT_EQ(s.pitch, pitch) << "frame " << s.frame;
    }
    EXPECT_EQ(flight.at(10).z, 1000);
    EXPECT_EQ(flight.at(60).pitch, 80 + 42 * 5 + 8 * 3);
    EXPECT_EQ(flight.at(130).z, 1000);
}

}  // namespace
