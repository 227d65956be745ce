// Game controllers as keys of the keyboard (host/keys/pad_state.h has which
// input holds which key). A pad's inputs become presses and releases of
// those keys, which the window sends through its keyboard as any other (so
// recordings and replays hold them too).
#ifndef FLYOVER_HOST_KEYS_GAMEPAD_H
#define FLYOVER_HOST_KEYS_GAMEPAD_H

#include <SDL.h>
#include <map>
#include <memory>

#include "host/keys/pad_state.h"

namespace host {

// An SDL pad's input in the standard layout: a button's number there, or
// -1 for a button it lacks; an axis as a stick axis or a trigger.
int standard_button(SDL_GameControllerButton button);
struct StandardInput {
    bool is_button = false;
    int index = -1;  // -1: none
};
StandardInput standard_axis(SDL_GameControllerAxis axis);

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
