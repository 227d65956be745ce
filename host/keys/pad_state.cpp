/*
 * Turns button and stick values into key presses and releases, appended to the caller's list. Each
 * mapped button or stick direction owns one bit, which input() sets or clears in its key's mask. A
 * change is reported only when that mask leaves zero or returns to it, so overlapping inputs give
 * one press and one release.
 */
#include "host/keys/pad_state.h"

namespace host {

namespace {

// Which key each button holds; SDL_SCANCODE_UNKNOWN: none.
constexpr std::array<SDL_Scancode, kPadButtons> kButtonKeys = [] {
    // Zero is SDL_SCANCODE_UNKNOWN, so a button not set below holds nothing.
    std::array<SDL_Scancode, kPadButtons> keys{};
    const auto at = [&keys](PadButton button) -> SDL_Scancode& { return keys[static_cast<int>(button)]; };
    at(PadButton::dpad_left) = SDL_SCANCODE_LEFT;
    at(PadButton::dpad_right) = SDL_SCANCODE_RIGHT;
    at(PadButton::dpad_up) = SDL_SCANCODE_UP;
    at(PadButton::dpad_down) = SDL_SCANCODE_DOWN;
    at(PadButton::left_trigger) = SDL_SCANCODE_A;
    at(PadButton::right_trigger) = SDL_SCANCODE_Z;
    at(PadButton::left_shoulder) = SDL_SCANCODE_PAGEUP;
    at(PadButton::right_shoulder) = SDL_SCANCODE_PAGEDOWN;
    at(PadButton::south) = SDL_SCANCODE_SPACE;
    at(PadButton::start) = SDL_SCANCODE_ESCAPE;
    return keys;
}();

// The left stick's directions, after the buttons' bits: the key each way.
struct StickKeys {
    SDL_Scancode minus, plus;
};
constexpr StickKeys kLeftX{SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT};
constexpr StickKeys kLeftY{SDL_SCANCODE_UP, SDL_SCANCODE_DOWN};
constexpr unsigned kStickBitsFrom = kPadButtons;
static_assert(kStickBitsFrom + 4 <= 32, "every input has its bit");

}  // namespace

void PadState::input(std::uint32_t bit, SDL_Scancode key, int value, PadKeyChanges& out) {
    std::uint32_t& holders = holders_[key];
    const bool held = (holders & bit) != 0;
    // The threshold depends on the present state: 12000 keeps a held input held but does not press
    // a free one.
    if (held == (held ? value >= kPadReleaseBelow : value >= kPadPressAt)) return;
    const bool was = holders != 0;
    holders = held ? holders & ~bit : holders | bit;
    if (was != (holders != 0)) out.push_back({key, !was});
}

void PadState::button(int button, int value, PadKeyChanges& out) {
    if (button < 0 || button >= kPadButtons) return;
    const SDL_Scancode key = kButtonKeys[static_cast<std::size_t>(button)];
    if (key != SDL_SCANCODE_UNKNOWN) input(std::uint32_t{1} << button, key, value, out);
}

void PadState::axis(int axis, int value, PadKeyChanges& out) {
    if (axis != static_cast<int>(PadAxis::left_x) && axis != static_cast<int>(PadAxis::left_y)) return;
    const StickKeys keys = axis == static_cast<int>(PadAxis::left_x) ? kLeftX : kLeftY;
    // left_x takes bits 17 and 18, left_y 19 and 20, clear of the buttons' 0 to 16.
    const unsigned first = kStickBitsFrom + 2 * static_cast<unsigned>(axis);
    // Both directions get every value, so a jump from full left to full right clears the left bit
    // before setting the right one.
    input(std::uint32_t{1} << first, keys.minus, -value, out);
    input(std::uint32_t{1} << (first + 1), keys.plus, value, out);
}

void PadState::release_all(PadKeyChanges& out) {
    for (std::size_t key = 0; key < holders_.size(); ++key) {
        if (holders_[key] == 0) continue;
        holders_[key] = 0;
        out.push_back({static_cast<SDL_Scancode>(key), false});
    }
}

}  // namespace host
