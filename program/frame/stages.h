// The stages of a frame between the clearing and the render.
#ifndef FLYOVER_FRAME_STAGES_H
#define FLYOVER_FRAME_STAGES_H

#include <cstdint>

// Scan codes (set 1 make codes) of the keys the frame reads.
enum {
    KEY_ESC = 0x01,
    KEY_A = 0x1E,
    KEY_Z = 0x2C,
    KEY_SPACE = 0x39,
    KEY_UP = 0x48,
    KEY_PGUP = 0x49,
    KEY_LEFT = 0x4B,
    KEY_RIGHT = 0x4D,
    KEY_DOWN = 0x50,
    KEY_PGDN = 0x51
};

// Flight keys: heading, altitude, speed, pitch; Left, Right and Space take
// the controls from the autopilot.
void Controls_Stage(void);

// The autopilot flies (and draws AUTO), or counts idle frames.
void Autopilot_Stage(void);

// Moves the viewpoint along the heading and wraps or limits every value.
void Movement_Stage(void);

// The pitch has no limit: steps to it wrap in 32 bits as the original's
// did, rather than overflow.
inline int Add_Wrapping(int value, int step) {
    return static_cast<int>(static_cast<unsigned>(value) + static_cast<unsigned>(step));
}

// The state of the autopilot's generator (its `rand`, private to the
// autopilot): starts at 1 and is never seeded.
enum { START_RAND_STATE = 1 };
extern std::uint32_t rand_state;

extern const std::uint32_t autobmp[3];

#endif
