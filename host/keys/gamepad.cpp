/*
 * Translates SDL's controller events into key changes by way of the standard layout. handle()
 * keeps one Pad per SDL instance id, opened when its added event comes and dropped when it is
 * removed; motion and button events pass through standard_axis() or standard_button() into that
 * pad's own state, which appends to the caller's list.
 */
#include "host/keys/gamepad.h"

namespace host {

// Goes by the place of a button, not its letter: A is south, B east, X west, Y north. Buttons
// outside the layout give -1.
int standard_button(SDL_GameControllerButton button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return static_cast<int>(PadButton::south);
    case SDL_CONTROLLER_BUTTON_B: return static_cast<int>(PadButton::east);
    case SDL_CONTROLLER_BUTTON_X: return static_cast<int>(PadButton::west);
    case SDL_CONTROLLER_BUTTON_Y: return static_cast<int>(PadButton::north);
    case SDL_CONTROLLER_BUTTON_BACK: return static_cast<int>(PadButton::back);
    case SDL_CONTROLLER_BUTTON_GUIDE: return static_cast<int>(PadButton::guide);
    case SDL_CONTROLLER_BUTTON_START: return static_cast<int>(PadButton::start);
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return static_cast<int>(PadButton::left_stick);
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return static_cast<int>(PadButton::right_stick);
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return static_cast<int>(PadButton::left_shoulder);
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return static_cast<int>(PadButton::right_shoulder);
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return static_cast<int>(PadButton::dpad_up);
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return static_cast<int>(PadButton::dpad_down);
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return static_cast<int>(PadButton::dpad_left);
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return static_cast<int>(PadButton::dpad_right);
    default: return -1;
    }
}

StandardInput standard_axis(SDL_GameControllerAxis axis) {
    switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: return {false, static_cast<int>(PadAxis::left_x)};
    case SDL_CONTROLLER_AXIS_LEFTY: return {false, static_cast<int>(PadAxis::left_y)};
    case SDL_CONTROLLER_AXIS_RIGHTX: return {false, static_cast<int>(PadAxis::right_x)};
    case SDL_CONTROLLER_AXIS_RIGHTY: return {false, static_cast<int>(PadAxis::right_y)};
    // The standard layout counts triggers as buttons, so these carry a button number and handle()
    // passes their travel on as the button's value.
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return {true, static_cast<int>(PadButton::left_trigger)};
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return {true, static_cast<int>(PadButton::right_trigger)};
    default: return {};
    }
}

// SDL reports the pads present at the start as added, like the later ones.
Gamepads::Gamepads() : started_(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {}

Gamepads::~Gamepads() {
    // The pads must be closed while the subsystem still runs; left to the member's own
    // destruction, they would be closed after it quit.
    pads_.clear();
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void Gamepads::handle(const SDL_Event& event, PadKeyChanges& out) {
    if (!started_) return;
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: {
        // In an added event `which` is a device index, good only for opening; the other events
        // carry the instance id, so that is looked up here as the key.
        SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
        if (!controller) break;
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        Pad& pad = pads_[id];
        // SDL counts the opens of a pad and returns the same pointer again, so reset() closing the
        // old handle takes the count from two back to one. The pad's state, with the keys it
        // holds, is kept.
        pad.controller.reset(controller);  // the same pad again: one handle is enough
        break;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
        if (const auto pad = pads_.find(event.cdevice.which); pad != pads_.end()) {
            // Released before the state is erased, or keys held when the pad was unplugged would
            // stay down.
            pad->second.state.release_all(out);
            pads_.erase(pad);
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        // Looked up with find, not [], so an event from a pad that was never opened adds no empty
        // entry.
        if (const auto pad = pads_.find(event.caxis.which); pad != pads_.end()) {
            const StandardInput input = standard_axis(static_cast<SDL_GameControllerAxis>(event.caxis.axis));
            // A trigger sends its position, a plain button below only kPadFull or 0, both through
            // the same button() call.
            if (input.is_button) pad->second.state.button(input.index, event.caxis.value, out);
            else pad->second.state.axis(input.index, event.caxis.value, out);
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (const auto pad = pads_.find(event.cbutton.which); pad != pads_.end())
            pad->second.state.button(standard_button(static_cast<SDL_GameControllerButton>(event.cbutton.button)),
                                     event.type == SDL_CONTROLLERBUTTONDOWN ? kPadFull : 0, out);
        break;
    default: break;
    }
}

}  // namespace host
