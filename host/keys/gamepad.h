// Game controllers as keys of the keyboard: the left stick or the d-pad are
// the arrows, the left and right triggers A and Z, the shoulders Page Up and
// Page Down, the bottom face button Space and Start Escape. A pad's inputs
// become presses and releases of those keys, which the window sends through
// its keyboard as any other (so recordings and replays hold them too).
#ifndef FLYOVER_HOST_KEYS_GAMEPAD_H
#define FLYOVER_HOST_KEYS_GAMEPAD_H

#include <SDL.h>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace host {

struct PadKeyChange {
    SDL_Scancode key;
    bool pressed;
    friend bool operator==(const PadKeyChange&, const PadKeyChange&) = default;
};
using PadKeyChanges = std::vector<PadKeyChange>;

// A stick or trigger presses its key past half way and lets go below a
// third, so a value near the edge does not chatter.
inline constexpr int kPadPressAt = 16384;
inline constexpr int kPadReleaseBelow = 10923;

// One pad's inputs and the keys they hold. A key held by two inputs (the
// stick and the d-pad) is released when both have let go.
class PadState {
public:
    void axis(SDL_GameControllerAxis axis, int value, PadKeyChanges& out);
    void button(SDL_GameControllerButton button, bool down, PadKeyChanges& out);
    // The pad is gone: everything it held is released.
    void release_all(PadKeyChanges& out);

private:
    // Inputs are bits: one per button, one per stick or trigger direction.
    void set(std::uint32_t input, SDL_Scancode key, bool on, PadKeyChanges& out);
    void axis_direction(std::uint32_t input, SDL_Scancode key, int value, PadKeyChanges& out);

    std::array<std::uint32_t, SDL_NUM_SCANCODES> holders_{};  // a bit per input
};

// The game-controller subsystem and the pads that come and go while it
// runs. Without the subsystem (no joystick support here) there are no pads.
class Gamepads {
public:
    Gamepads();
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Takes an SDL event; key changes for the controller events it knows.
    void handle(const SDL_Event& event, PadKeyChanges& out);

private:
    struct Closer {
        void operator()(SDL_GameController* controller) const { SDL_GameControllerClose(controller); }
    };
    struct Pad {
        std::unique_ptr<SDL_GameController, Closer> controller;
        PadState state;
    };

    bool started_ = false;
    std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace host

#endif
