// The controls stage and the movement stage, on hand-set program state.
#include <gtest/gtest.h>

#include <initializer_list>

#include "program/frame/game.h"
#include "program/base/services.h"
#include "program/frame/stages.h"
#include "program/render/render.h"

namespace {

// Runs the controls and movement stages directly on the program's global state, without a whole
// frame. A case writes a full State into the globals, sets the flags of the held keys, calls one
// or more stages and reads the globals back, so a change to an unrelated value fails as well.
// Where stages are combined, controls come first and movement last, because movement flies with
// the speed and heading the controls have just set and only then limits them. The globals and key
// flags outlive a test, so they are reset before and after each one.
class FlightControls : public ::testing::Test {
protected:
    void SetUp() override {
        Program_Reset_State();
        Build_Tables();
        release_all();
    }
    void TearDown() override {
        release_all();
        Program_Reset_State();
    }
    static void release_all() {
        for (auto& key : keyboard_state) key.store(0);
    }
    // Only adds keys: those held before stay down until release_all.
    static void hold(std::initializer_list<int> keys) {
        for (const int key : keys) keyboard_state[key].store(1);
    }
};

// Cases fill this by position, so the order of the fields matters to every table below and to
// now().
struct State {
    int x, y, z, pitch, heading, speed, autopilot, timer;
    friend bool operator==(const State&, const State&) = default;
    friend std::ostream& operator<<(std::ostream& out, const State& s) {
        return out << "{x " << s.x << ", y " << s.y << ", z " << s.z << ", pitch " << s.pitch << ", heading "
                   << s.heading << ", speed " << s.speed << ", autopilot " << s.autopilot << ", timer " << s.timer
                   << "}";
    }
};

State now() {
    return {view_pos_x, view_pos_y, view_pos_z, view_ang_x, view_ang_y, speed, autopilot_on, autopilot_timer};
}

// Leaves the keys as they are. Pitch is view_ang_x and heading is view_ang_y.
void set(const State& s) {
    view_pos_x = s.x;
    view_pos_y = s.y;
    view_pos_z = s.z;
    view_ang_x = s.pitch;
    view_ang_y = s.heading;
    speed = s.speed;
    autopilot_on = s.autopilot;
    autopilot_timer = s.timer;
}

// Autopilot on with a timer of 37, so a take-over by the keys, which zeroes both, differs from
// leaving them alone.
const State kStart{256, 256, 700, 80, 480, 8, 1, 37};

// Of two keys of a pair only the first acts; Space comes last and wins over
// the speed keys; only Left, Right and Space take the controls.
TEST_F(FlightControls, ControlsStageKeyByKey) {
    // Steps from kStart are 26 of heading, 8 of altitude, 2 of speed and 2 of pitch. The pairs are
    // independent: Right, Z, Down and Page Down together give 480 - 26 = 454, 700 - 8 = 692, 8 - 2
    // = 6 and 80 - 2 = 78.
    const struct {
        std::initializer_list<int> keys;
        State after;
    } cases[] = {
        {{}, kStart},
        {{KEY_LEFT}, {256, 256, 700, 80, 506, 8, 0, 0}},
        {{KEY_RIGHT}, {256, 256, 700, 80, 454, 8, 0, 0}},
        {{KEY_LEFT, KEY_RIGHT}, {256, 256, 700, 80, 506, 8, 0, 0}},
        {{KEY_A}, {256, 256, 708, 80, 480, 8, 1, 37}},
        {{KEY_Z}, {256, 256, 692, 80, 480, 8, 1, 37}},
        {{KEY_A, KEY_Z}, {256, 256, 708, 80, 480, 8, 1, 37}},
        {{KEY_UP}, {256, 256, 700, 80, 480, 10, 1, 37}},
        {{KEY_DOWN}, {256, 256, 700, 80, 480, 6, 1, 37}},
        {{KEY_UP, KEY_DOWN}, {256, 256, 700, 80, 480, 10, 1, 37}},
        {{KEY_PGUP}, {256, 256, 700, 82, 480, 8, 1, 37}},
        {{KEY_PGDN}, {256, 256, 700, 78, 480, 8, 1, 37}},
        {{KEY_PGUP, KEY_PGDN}, {256, 256, 700, 82, 480, 8, 1, 37}},
        {{KEY_SPACE}, {256, 256, 700, 80, 480, 0, 0, 0}},
        {{KEY_SPACE, KEY_UP}, {256, 256, 700, 80, 480, 0, 0, 0}},
        {{KEY_RIGHT, KEY_Z, KEY_DOWN, KEY_PGDN}, {256, 256, 692, 78, 454, 6, 0, 0}},
        {{KEY_ESC}, kStart},  // Escape is the frame's, not the controls'
    };
    for (const auto& c : cases) {
        set(kStart);
        release_all();
        hold(c.keys);
        Controls_Stage();
        EXPECT_EQ(now(), c.after) << "keys held: " << c.keys.size() << ", first " << *(c.keys.begin());
    }
}

// The movement stage alone: whole-cell steps along the heading, wraps that
// jump to the opposite edge, the speed clamp and the altitude limits.
TEST_F(FlightControls, MovementStageCases) {
    // A full turn is 1920 units, so 0 looks along +x, 480 along +y and 960 along -x. Leaving the
    // map does not carry the remainder over: 510 + 8 = 518 becomes 0, not 6, and 3 - 8 = -5
    // becomes 511. Steps round down, so at heading 100 speed 1 moves nothing while speed -1 moves
    // both axes by -1. Altitudes above 992 jump to 1000 and those below 50 rise to 50.
    const struct {
        const char* what;
        State before, after;
    } cases[] = {
        {"speed 2 heading 960", {256, 256, 700, 80, 960, 2, 0, 0}, {254, 256, 700, 80, 960, 2, 0, 0}},
        {"speed 1 heading 100", {256, 256, 700, 80, 100, 1, 0, 0}, {256, 256, 700, 80, 100, 1, 0, 0}},
        {"speed -1 heading 100", {256, 256, 700, 80, 100, -1, 0, 0}, {255, 255, 700, 80, 100, -1, 0, 0}},
        {"x 510 + 8", {510, 256, 700, 80, 0, 8, 0, 0}, {0, 256, 700, 80, 0, 8, 0, 0}},
        {"x 3 - 8", {3, 256, 700, 80, 960, 8, 0, 0}, {511, 256, 700, 80, 960, 8, 0, 0}},
        {"y 509 + 8", {256, 509, 700, 80, 480, 8, 0, 0}, {256, 0, 700, 80, 480, 8, 0, 0}},
        {"y 2 - 8", {256, 2, 700, 80, 480, -8, 0, 0}, {256, 511, 700, 80, 480, -8, 0, 0}},
        {"x 511 + 32", {511, 256, 700, 80, 0, 32, 0, 0}, {0, 256, 700, 80, 0, 32, 0, 0}},
        {"heading 1920", {256, 256, 700, 80, 1920, 0, 0, 0}, {256, 256, 700, 80, 0, 0, 0, 0}},
        {"heading -1", {256, 256, 700, 80, -1, 0, 0, 0}, {256, 256, 700, 80, 1919, 0, 0, 0}},
        {"speed 34", {256, 256, 700, 80, 0, 34, 0, 0}, {290, 256, 700, 80, 0, 32, 0, 0}},
        {"speed -34", {256, 256, 700, 80, 0, -34, 0, 0}, {222, 256, 700, 80, 0, -32, 0, 0}},
        {"speed -35", {256, 256, 700, 80, 0, -35, 0, 0}, {221, 256, 700, 80, 0, -32, 0, 0}},
        {"altitude 1008", {256, 256, 1008, 80, 0, 0, 0, 0}, {256, 256, 1000, 80, 0, 0, 0, 0}},
        {"altitude 1000", {256, 256, 1000, 80, 0, 0, 0, 0}, {256, 256, 1000, 80, 0, 0, 0, 0}},
        {"altitude 996", {256, 256, 996, 80, 0, 0, 0, 0}, {256, 256, 1000, 80, 0, 0, 0, 0}},
        {"altitude 993", {256, 256, 993, 80, 0, 0, 0, 0}, {256, 256, 1000, 80, 0, 0, 0, 0}},
        {"altitude 992", {256, 256, 992, 80, 0, 0, 0, 0}, {256, 256, 992, 80, 0, 0, 0, 0}},
        {"altitude 50", {256, 256, 50, 80, 0, 0, 0, 0}, {256, 256, 50, 80, 0, 0, 0, 0}},
        {"altitude 46", {256, 256, 46, 80, 0, 0, 0, 0}, {256, 256, 50, 80, 0, 0, 0, 0}},
        {"pitch is not limited", {256, 256, 700, -5000, 0, 0, 0, 0}, {256, 256, 700, -5000, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        set(c.before);
        Movement_Stage();
        EXPECT_EQ(now(), c.after) << c.what;
    }
}

// At speed 1 a step rounds down to a whole cell: only headings 1 to 479
// (both components positive and below 4096) leave the viewpoint in place.
TEST_F(FlightControls, SpeedOneStandsStillOnlyForHeadings1To479) {
    for (int heading = 0; heading < 1920; ++heading) {
        set({256, 256, 700, 80, heading, 1, 0, 0});
        Movement_Stage();
        // At headings 0 and 480 one component is a full 4096, which makes a whole cell; past 480
        // at least one is negative or full, and a negative fraction rounds down to -1.
        const bool still = view_pos_x == 256 && view_pos_y == 256;
        EXPECT_EQ(still, heading >= 1 && heading <= 479) << "heading " << heading;
    }
}

// A turn over the wrap: the move uses the heading before its wrap, whose
// table entry is that of the wrapped heading.
TEST_F(FlightControls, TurningAcrossZeroMovesAlongTheUnwrappedHeading) {
    // Left takes 1910 to 1936, which wraps to 16; Right takes 10 to -16, which wraps to 1904.
    const struct { int key, heading, ends; } cases[] = {{KEY_LEFT, 1910, 16}, {KEY_RIGHT, 10, 1904}};
    for (const auto& c : cases) {
        set({256, 256, 700, 80, c.ends, 20, 0, 0});
        Movement_Stage();
        // The reference position comes from a flight that starts on the already wrapped heading.
        // Autopilot and timer are 0 because the turning key in the second flight clears them.
        const State expected{view_pos_x, view_pos_y, 700, 80, c.ends, 20, 0, 0};

        set({256, 256, 700, 80, c.heading, 20, 1, 5});
        release_all();
        hold({c.key});
        Controls_Stage();
        // Controls_Stage leaves the heading out of range; Movement_Stage wraps it after the move.
        EXPECT_EQ(view_ang_y, c.heading + (c.key == KEY_LEFT ? 26 : -26));
        Movement_Stage();
        EXPECT_EQ(now(), expected) << "heading " << c.heading;
        // Without this, two flights that both stood still would also agree.
        EXPECT_NE(view_pos_x, 256);
    }
}

// Keys then movement, as in a frame: Up at 32 flies at 34 for that frame.
TEST_F(FlightControls, SpeedBeyondTheClampIsUsedForOneFrame) {
    // Heading 0 moves along x alone: 32 + 2 = 34 carries 100 to 134, and -34 carries it to 66. The
    // clamp then brings the speed back to 32 or -32.
    const struct { int key, speed, x_after; } cases[] = {{KEY_UP, 32, 134}, {KEY_DOWN, -32, 66}};
    for (const auto& c : cases) {
        set({100, 256, 700, 80, 0, c.speed, 0, 0});
        release_all();
        hold({c.key});
        Controls_Stage();
        Movement_Stage();
        EXPECT_EQ(view_pos_x, c.x_after);
        EXPECT_EQ(speed, c.speed);
    }
}

TEST_F(FlightControls, SpaceStopsAtOnceAndLeavesTurningOnTheSpot) {
    set({300, 200, 700, 80, 480, 20, 1, 0});
    // Up adds its 2 before Space sets the speed to 0, so the movement in the same frame already
    // has nothing to apply.
    hold({KEY_SPACE, KEY_UP});
    Controls_Stage();
    Movement_Stage();
    EXPECT_EQ(now(), (State{300, 200, 700, 80, 480, 0, 0, 0}));

    // Lets go of Up, so the second half holds just Space and Left. The turn still acts, 480 + 26 =
    // 506, while the position stays.
    release_all();
    hold({KEY_SPACE, KEY_LEFT});
    set({300, 200, 700, 80, 480, 20, 1, 0});
    Controls_Stage();
    Movement_Stage();
    EXPECT_EQ(now(), (State{300, 200, 700, 80, 506, 0, 0, 0}));
}

// Whole frames' stages with the autopilot off: Page Up has no limit, and it
// does not restart the autopilot's idle count.
TEST_F(FlightControls, PageUpForAHundredFrames) {
    // This test also runs Autopilot_Stage, so it supplies the height map and frame buffer that
    // stage works with.
    std::vector<std::uint8_t> heights(512 * 512, 0), frame(320 * 200, 0);
    height_map_ptr = heights.data();
    double_buffer = frame.data();
    set({256, 256, 700, 80, 480, 0, 0, 0});
    hold({KEY_PGUP});
    for (int i = 0; i < 100; ++i) {
        Controls_Stage();
        Autopilot_Stage();
        Movement_Stage();
    }
    // 80 + 100 * 2 = 280. The idle count rises by one a frame from 0 to 100, far short of the 1000
    // it must pass before the autopilot takes over.
    EXPECT_EQ(view_ang_x, 280);
    EXPECT_EQ(autopilot_on, 0);
    EXPECT_EQ(autopilot_timer, 100);
    // The vectors die when the test body ends, before TearDown runs, so the globals must not keep
    // pointing at them.
    height_map_ptr = nullptr;
    double_buffer = nullptr;
}

}  // namespace
