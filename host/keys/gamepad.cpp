/*
 * Turns controller events into key presses and releases, appended to a list the caller passes in.
 * Each pad keeps, for every key, a mask of the inputs holding it, and a change is reported only
 * when that mask becomes non-empty or empty again. Events find their pad by SDL's instance id, and
 * those for an unknown pad are dropped. Masks are not shared between pads, so two pads can each
 * report a press of the same key.
 */
#include "host/keys/gamepad.h"

namespace host {

namespace {

// The button's enum value is its bit position, so value 3 gives 8. button() calls this only for
// buttons that have a key, which keeps an invalid negative value out of the shift.
constexpr std::uint32_t bit_of_button(SDL_GameControllerButton button) {
    return std::uint32_t{1} << static_cast<unsigned>(button);
}

// Axis directions after the buttons' bits.
constexpr unsigned kAxisBitsFrom = SDL_CONTROLLER_BUTTON_MAX;
enum : std::uint32_t {
    kStickLeft = 1u << kAxisBitsFrom,
    kStickRight = 1u << (kAxisBitsFrom + 1),
    kStickUp = 1u << (kAxisBitsFrom + 2),
    kStickDown = 1u << (kAxisBitsFrom + 3),
    kTriggerLeft = 1u << (kAxisBitsFrom + 4),
    kTriggerRight = 1u << (kAxisBitsFrom + 5),
};
static_assert(kAxisBitsFrom + 6 <= 32, "every input has its bit");

SDL_Scancode key_of_button(SDL_GameControllerButton button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return SDL_SCANCODE_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return SDL_SCANCODE_RIGHT;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return SDL_SCANCODE_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return SDL_SCANCODE_DOWN;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return SDL_SCANCODE_PAGEUP;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return SDL_SCANCODE_PAGEDOWN;
    case SDL_CONTROLLER_BUTTON_A: return SDL_SCANCODE_SPACE;  // the bottom face button
    case SDL_CONTROLLER_BUTTON_START: return SDL_SCANCODE_ESCAPE;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}

}  // namespace

// With the d-pad and the stick both on Left, the first press reports Left down and the second only
// adds a bit; the first release removes a bit and the last one reports Left up.
void PadState::set(std::uint32_t input, SDL_Scancode key, bool on, PadKeyChanges& out) {
    std::uint32_t& holders = holders_[key];
    const bool was = holders != 0;
    holders = on ? holders | input : holders & ~input;
    if (was != (holders != 0)) out.push_back({key, !was});
}

void PadState::axis_direction(std::uint32_t input, SDL_Scancode key, int value, PadKeyChanges& out) {
    // Looks at this input's own bit, not the whole mask, so a key held by the d-pad does not make
    // the stick seem pressed.
    const bool held = (holders_[key] & input) != 0;
    if (!held && value >= kPadPressAt) set(input, key, true, out);
    else if (held && value < kPadReleaseBelow) set(input, key, false, out);
}

// Each stick axis feeds both of its directions with opposite signs, so one event that jumps from
// -20000 to 20000 releases Left and then presses Right.
void PadState::axis(SDL_GameControllerAxis axis, int value, PadKeyChanges& out) {
    switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        axis_direction(kStickLeft, SDL_SCANCODE_LEFT, -value, out);
        axis_direction(kStickRight, SDL_SCANCODE_RIGHT, value, out);
        break;
    case SDL_CONTROLLER_AXIS_LEFTY:  // down is positive
        axis_direction(kStickUp, SDL_SCANCODE_UP, -value, out);
        axis_direction(kStickDown, SDL_SCANCODE_DOWN, value, out);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: axis_direction(kTriggerLeft, SDL_SCANCODE_A, value, out); break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: axis_direction(kTriggerRight, SDL_SCANCODE_Z, value, out); break;
    default: break;
    }
}

void PadState::button(SDL_GameControllerButton button, bool down, PadKeyChanges& out) {
    const SDL_Scancode key = key_of_button(button);
    if (key != SDL_SCANCODE_UNKNOWN) set(bit_of_button(button), key, down, out);
}

// Clears whole masks at once, so a key held by several inputs still gets a single release.
void PadState::release_all(PadKeyChanges& out) {
    for (std::size_t key = 0; key < holders_.size(); ++key) {
        if (holders_[key] == 0) continue;
        holders_[key] = 0;
        out.push_back({static_cast<SDL_Scancode>(key), false});
    }
}

// SDL reports the pads present at the start as added, like the later ones.
Gamepads::Gamepads() : started_(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {}

Gamepads::~Gamepads() {
    // The controllers must be closed while the subsystem still runs; left to the member's own
    // destructor, they would be closed after the quit.
    pads_.clear();
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void Gamepads::handle(const SDL_Event& event, PadKeyChanges& out) {
    if (!started_) return;
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: {
        // In an added event this number is a device index, while the other events carry the
        // instance id, so the id is looked up for the map.
        SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
        if (!controller) break;
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        Pad& pad = pads_[id];
        pad.controller.reset(controller);  // the same pad again: one handle is enough
        break;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
        if (const auto pad = pads_.find(event.cdevice.which); pad != pads_.end()) {
            // The releases must come before the erase, which destroys the masks that tell what was
            // held.
            pad->second.state.release_all(out);
            pads_.erase(pad);
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (const auto pad = pads_.find(event.caxis.which); pad != pads_.end())
            pad->second.state.axis(static_cast<SDL_GameControllerAxis>(event.caxis.axis), event.caxis.value, out);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (const auto pad = pads_.find(event.cbutton.which); pad != pads_.end())
            pad->second.state.button(static_cast<SDL_GameControllerButton>(event.cbutton.button),
                                     event.type == SDL_CONTROLLERBUTTONDOWN, out);
        break;
    default: break;
    }
}

}  // namespace host
