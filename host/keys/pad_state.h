// A game pad's inputs as keys of the keyboard, the one table of which
// input holds which key: the left stick or the d-pad are the arrows, the
// left and right triggers A and Z, the shoulders Page Up and Page Down, the
// bottom face button Space and Start Escape. Inputs are numbered as in the
// Gamepad API's standard layout, which the page reads as it is; the
// window's SDL pads are put into it (host/keys/gamepad.h).
#ifndef FLYOVER_HOST_KEYS_PAD_STATE_H
#define FLYOVER_HOST_KEYS_PAD_STATE_H

#include <SDL_scancode.h>
#include <array>
#include <cstdint>
#include <vector>

namespace host {

struct PadKeyChange {
    SDL_Scancode key;
    bool pressed;
    friend bool operator==(const PadKeyChange&, const PadKeyChange&) = default;
};
using PadKeyChanges = std::vector<PadKeyChange>;

// The standard layout's buttons (the triggers are buttons there, with a
// value) and axes (down and right positive).
enum class PadButton : int {
    south = 0,  // the bottom face button
    east = 1,
    west = 2,
    north = 3,
    left_shoulder = 4,
    right_shoulder = 5,
    left_trigger = 6,
    right_trigger = 7,
    back = 8,
    start = 9,
    left_stick = 10,
    right_stick = 11,
    dpad_up = 12,
    dpad_down = 13,
    dpad_left = 14,
    dpad_right = 15,
    guide = 16,
};
inline constexpr int kPadButtons = 17;
enum class PadAxis : int { left_x = 0, left_y = 1, right_x = 2, right_y = 3 };
inline constexpr int kPadAxes = 4;

// An input all the way: a button's or trigger's value runs from 0 to this,
// an axis from minus this to this.
inline constexpr int kPadFull = 32767;
// A stick, trigger or button presses its key past half way and lets go
// below a third, so a value near the edge does not chatter.
inline constexpr int kPadPressAt = 16384;
inline constexpr int kPadReleaseBelow = 10923;

// One pad's inputs and the keys they hold. A key held by two inputs (the
// stick and the d-pad) is released when both have let go. Inputs out of
// the layout hold nothing.
class PadState {
public:
    void button(int button, int value, PadKeyChanges& out);
    void axis(int axis, int value, PadKeyChanges& out);
    // The pad is gone: everything it held is released.
    void release_all(PadKeyChanges& out);

private:
    // Inputs are bits: one per button, one per stick direction.
    void input(std::uint32_t bit, SDL_Scancode key, int value, PadKeyChanges& out);

    std::array<std::uint32_t, SDL_NUM_SCANCODES> holders_{};  // a bit per input
};

}  // namespace host

#endif
