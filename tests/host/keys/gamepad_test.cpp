/*
 * Feeds a pad's state with buttons and axis positions and checks the key presses and releases it
 * reports. Two helpers turn SDL's numbering into the standard layout and return the changes of a
 * single step, so an expectation shows what that step alone did. The state remembers what is held
 * from one call to the next: the order of steps matters, and a fresh pad is taken where nothing
 * may be held.
 */
#include "host/keys/gamepad.h"

#include <gtest/gtest.h>

namespace {

using host::PadKeyChange;
using host::PadKeyChanges;
using host::PadState;

// SDL's inputs as the window gives them: put into the standard layout.
PadKeyChanges axis(PadState& pad, SDL_GameControllerAxis a, int value) {
    // To SDL a trigger is an axis, but the standard gamepad layout has it as a button with a
    // depth. Such an input goes in as a button with its value, so the thresholds have to work
    // there as well as on the sticks.
    const host::StandardInput input = host::standard_axis(a);
    PadKeyChanges out;
    if (input.is_button) pad.button(input.index, value, out);
    else pad.axis(input.index, value, out);
    return out;
}

PadKeyChanges button(PadState& pad, SDL_GameControllerButton b, bool down) {
    PadKeyChanges out;
    pad.button(host::standard_button(b), down ? host::kPadFull : 0, out);
    return out;
}

TEST(PadState, ButtonsAreTheirKeys) {
    const struct {
        SDL_GameControllerButton button;
        SDL_Scancode key;
    } table[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_SCANCODE_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_SCANCODE_RIGHT},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_SCANCODE_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_SCANCODE_DOWN},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_SCANCODE_PAGEUP},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_SCANCODE_PAGEDOWN},
        {SDL_CONTROLLER_BUTTON_A, SDL_SCANCODE_SPACE},
        {SDL_CONTROLLER_BUTTON_START, SDL_SCANCODE_ESCAPE},
    };
    for (const auto& row : table) {
        PadState pad;
        EXPECT_EQ(button(pad, row.button, true), (PadKeyChanges{{row.key, true}})) << row.button;
        EXPECT_EQ(button(pad, row.button, false), (PadKeyChanges{{row.key, false}})) << row.button;
    }
    PadState pad;
    EXPECT_TRUE(button(pad, SDL_CONTROLLER_BUTTON_B, true).empty());
    EXPECT_TRUE(button(pad, SDL_CONTROLLER_BUTTON_BACK, true).empty());
    PadKeyChanges out;  // numbers out of the layout, as a page might send
    // The edges just outside the range, and one far beyond. They all add to the same list, so one
    // check at the end covers the six calls.
    for (const int outside : {-1, host::kPadButtons, 1000}) pad.button(outside, host::kPadFull, out);
    for (const int outside : {-1, host::kPadAxes, 1000}) pad.axis(outside, -host::kPadFull, out);
    EXPECT_TRUE(out.empty());
}

TEST(PadState, SticksAndTriggersPressPastHalfWayAndLetGoBelowAThird) {
    const struct {
        SDL_GameControllerAxis axis;
        int sign;
        SDL_Scancode key;
    } table[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -1, SDL_SCANCODE_LEFT},   {SDL_CONTROLLER_AXIS_LEFTX, 1, SDL_SCANCODE_RIGHT},
        {SDL_CONTROLLER_AXIS_LEFTY, -1, SDL_SCANCODE_UP},     {SDL_CONTROLLER_AXIS_LEFTY, 1, SDL_SCANCODE_DOWN},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1, SDL_SCANCODE_A}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1, SDL_SCANCODE_Z},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.key);
        PadState pad;
        // One short of the press threshold does nothing and the threshold itself presses. The key
        // then stays down until the value is under the lower one, so a stick trembling around one
        // point does not press and release over and over. The sign runs the same steps in both
        // directions.
        EXPECT_TRUE(axis(pad, row.axis, row.sign * (host::kPadPressAt - 1)).empty());
        EXPECT_EQ(axis(pad, row.axis, row.sign * host::kPadPressAt), (PadKeyChanges{{row.key, true}}));
        EXPECT_TRUE(axis(pad, row.axis, row.sign * 32767).empty());
        EXPECT_TRUE(axis(pad, row.axis, row.sign * host::kPadReleaseBelow).empty()) << "still held";
        EXPECT_EQ(axis(pad, row.axis, row.sign * (host::kPadReleaseBelow - 1)), (PadKeyChanges{{row.key, false}}));
        EXPECT_TRUE(axis(pad, row.axis, 0).empty());
    }
    PadState pad;
    EXPECT_TRUE(axis(pad, SDL_CONTROLLER_AXIS_RIGHTX, -32768).empty());
    // From full left to full right in one move.
    axis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    // The old direction is released before the new one is pressed, so left and right are not down
    // together.
    EXPECT_EQ(axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767),
              (PadKeyChanges{{SDL_SCANCODE_LEFT, false}, {SDL_SCANCODE_RIGHT, true}}));
}

TEST(PadState, AKeyHeldByStickAndDpadGoesUpWithTheLastAndAllGoUpWhenThePadGoes) {
    PadState pad;
    EXPECT_EQ(axis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768), (PadKeyChanges{{SDL_SCANCODE_LEFT, true}}));
    // Stick and D-pad now hold the same key, so neither this press nor the stick's return to the
    // centre changes anything.
    EXPECT_TRUE(button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true).empty());
    EXPECT_TRUE(axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0).empty());
    EXPECT_EQ(button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false), (PadKeyChanges{{SDL_SCANCODE_LEFT, false}}));

    button(pad, SDL_CONTROLLER_BUTTON_A, true);
    axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    PadKeyChanges out;
    pad.release_all(out);
    // Space was pressed first but comes last: the releases do not follow the order of the presses.
    EXPECT_EQ(out, (PadKeyChanges{{SDL_SCANCODE_Z, false}, {SDL_SCANCODE_SPACE, false}}));
    out.clear();
    pad.release_all(out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
