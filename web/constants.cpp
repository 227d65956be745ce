// Build tool, run by node: writes the numbers the page's JavaScript and the
// C++ must agree on as a JavaScript module (the site's constants.js): the
// kinds of event the page sends, its holders and pads, why a run starts
// (web/front/page.h), a pad input's full value (host/keys/pad_state.h),
// the shape of the picture as shown (host/screen/aspect.h), and each
// KeyboardEvent.code as the key position the keyboard takes.
#include <SDL_scancode.h>

#include <cstdio>

#include "host/keys/pad_state.h"
#include "host/screen/aspect.h"
#include "web/front/page.h"

namespace {

using web::page::Event;
using web::page::Start;

// A name for every kind (the compiler says when one is missing).
const char* name_of(Event event) {
    // The strings become property names of EVENT in the module, so changing one here changes what
    // the page's script has to ask for. The numbers come from the enum, and the order of the cases
    // has no effect on them.
    switch (event) {
    // A null name keeps a kind out of the module, as main prints just the numbers that have one.
    case Event::none: return nullptr;
    case Event::key_down: return "keyDown";
    case Event::key_up: return "keyUp";
    case Event::release_all: return "releaseAll";
    case Event::screenshot: return "screenshot";
    case Event::key_script: return "keyScript";
    case Event::maps: return "maps";
    case Event::go_on: return "goOn";
    case Event::record: return "record";
    case Event::picture_4x3: return "picture4x3";
    case Event::take_over: return "takeOver";
    case Event::replay_speed: return "replaySpeed";
    case Event::pad_button: return "padButton";
    case Event::pad_axis: return "padAxis";
    case Event::pad_gone: return "padGone";
    case Event::visibility: return "visibility";
    }
    // Reached for a number that is no enumerator. main tries such numbers on purpose and takes the
    // null as a gap to skip.
    return nullptr;
}

// The same contract as for events, null meaning no such reason; the cast in main picks between the
// two overloads.
const char* name_of(Start start) {
    switch (start) {
    case Start::again: return "again";
    case Start::offered_maps: return "offeredMaps";
    }
    return nullptr;
}

// Pairs a browser's name for a key with SDL's number for the same place on the keyboard. Both go
// by place and not by the character typed: KeyQ is the key right of Tab, also on a French layout
// where it types A.
struct Code {
    // Printed without quotes as a property name, so it must be a valid JavaScript identifier, as
    // KeyA and F10 are.
    const char* name;  // KeyboardEvent.code
    // Printed as its number: SDL_SCANCODE_A is 4, so the first row comes out as "KeyA: 4,".
    SDL_Scancode key;
};

// The keys by position. The table keeps its rows of keys.
// clang-format off
constexpr Code kCodes[] = {
    {"KeyA", SDL_SCANCODE_A}, {"KeyB", SDL_SCANCODE_B}, {"KeyC", SDL_SCANCODE_C}, {"KeyD", SDL_SCANCODE_D},
    {"KeyE", SDL_SCANCODE_E}, {"KeyF", SDL_SCANCODE_F}, {"KeyG", SDL_SCANCODE_G}, {"KeyH", SDL_SCANCODE_H},
    {"KeyI", SDL_SCANCODE_I}, {"KeyJ", SDL_SCANCODE_J}, {"KeyK", SDL_SCANCODE_K}, {"KeyL", SDL_SCANCODE_L},
    {"KeyM", SDL_SCANCODE_M}, {"KeyN", SDL_SCANCODE_N}, {"KeyO", SDL_SCANCODE_O}, {"KeyP", SDL_SCANCODE_P},
    {"KeyQ", SDL_SCANCODE_Q}, {"KeyR", SDL_SCANCODE_R}, {"KeyS", SDL_SCANCODE_S}, {"KeyT", SDL_SCANCODE_T},
    {"KeyU", SDL_SCANCODE_U}, {"KeyV", SDL_SCANCODE_V}, {"KeyW", SDL_SCANCODE_W}, {"KeyX", SDL_SCANCODE_X},
    {"KeyY", SDL_SCANCODE_Y}, {"KeyZ", SDL_SCANCODE_Z},
    {"Digit1", SDL_SCANCODE_1}, {"Digit2", SDL_SCANCODE_2}, {"Digit3", SDL_SCANCODE_3}, {"Digit4", SDL_SCANCODE_4},
    {"Digit5", SDL_SCANCODE_5}, {"Digit6", SDL_SCANCODE_6}, {"Digit7", SDL_SCANCODE_7}, {"Digit8", SDL_SCANCODE_8},
    {"Digit9", SDL_SCANCODE_9}, {"Digit0", SDL_SCANCODE_0},
    {"F1", SDL_SCANCODE_F1}, {"F2", SDL_SCANCODE_F2}, {"F3", SDL_SCANCODE_F3}, {"F4", SDL_SCANCODE_F4},
    {"F5", SDL_SCANCODE_F5}, {"F6", SDL_SCANCODE_F6}, {"F7", SDL_SCANCODE_F7}, {"F8", SDL_SCANCODE_F8},
    {"F9", SDL_SCANCODE_F9}, {"F10", SDL_SCANCODE_F10}, {"F11", SDL_SCANCODE_F11}, {"F12", SDL_SCANCODE_F12},
    {"Numpad1", SDL_SCANCODE_KP_1}, {"Numpad2", SDL_SCANCODE_KP_2}, {"Numpad3", SDL_SCANCODE_KP_3},
    {"Numpad4", SDL_SCANCODE_KP_4}, {"Numpad5", SDL_SCANCODE_KP_5}, {"Numpad6", SDL_SCANCODE_KP_6},
    {"Numpad7", SDL_SCANCODE_KP_7}, {"Numpad8", SDL_SCANCODE_KP_8}, {"Numpad9", SDL_SCANCODE_KP_9},
    {"Numpad0", SDL_SCANCODE_KP_0},
    {"Enter", SDL_SCANCODE_RETURN}, {"Escape", SDL_SCANCODE_ESCAPE}, {"Backspace", SDL_SCANCODE_BACKSPACE},
    {"Tab", SDL_SCANCODE_TAB}, {"Space", SDL_SCANCODE_SPACE}, {"Minus", SDL_SCANCODE_MINUS},
    {"Equal", SDL_SCANCODE_EQUALS}, {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
    {"BracketRight", SDL_SCANCODE_RIGHTBRACKET}, {"Backslash", SDL_SCANCODE_BACKSLASH},
    {"IntlHash", SDL_SCANCODE_NONUSHASH}, {"Semicolon", SDL_SCANCODE_SEMICOLON}, {"Quote", SDL_SCANCODE_APOSTROPHE},
    {"Backquote", SDL_SCANCODE_GRAVE}, {"Comma", SDL_SCANCODE_COMMA}, {"Period", SDL_SCANCODE_PERIOD},
    {"Slash", SDL_SCANCODE_SLASH}, {"CapsLock", SDL_SCANCODE_CAPSLOCK},
    {"PrintScreen", SDL_SCANCODE_PRINTSCREEN}, {"ScrollLock", SDL_SCANCODE_SCROLLLOCK}, {"Pause", SDL_SCANCODE_PAUSE},
    {"Insert", SDL_SCANCODE_INSERT}, {"Home", SDL_SCANCODE_HOME}, {"PageUp", SDL_SCANCODE_PAGEUP},
    {"Delete", SDL_SCANCODE_DELETE}, {"End", SDL_SCANCODE_END}, {"PageDown", SDL_SCANCODE_PAGEDOWN},
    {"ArrowRight", SDL_SCANCODE_RIGHT}, {"ArrowLeft", SDL_SCANCODE_LEFT}, {"ArrowDown", SDL_SCANCODE_DOWN},
    {"ArrowUp", SDL_SCANCODE_UP}, {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR},
    {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE}, {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
    {"NumpadSubtract", SDL_SCANCODE_KP_MINUS}, {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER}, {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
    {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH}, {"ContextMenu", SDL_SCANCODE_APPLICATION},
    {"IntlRo", SDL_SCANCODE_INTERNATIONAL1}, {"KanaMode", SDL_SCANCODE_INTERNATIONAL2},
    {"IntlYen", SDL_SCANCODE_INTERNATIONAL3}, {"Convert", SDL_SCANCODE_INTERNATIONAL4},
    {"NonConvert", SDL_SCANCODE_INTERNATIONAL5},
    {"ControlLeft", SDL_SCANCODE_LCTRL}, {"ShiftLeft", SDL_SCANCODE_LSHIFT}, {"AltLeft", SDL_SCANCODE_LALT},
    {"MetaLeft", SDL_SCANCODE_LGUI}, {"ControlRight", SDL_SCANCODE_RCTRL}, {"ShiftRight", SDL_SCANCODE_RSHIFT},
    {"AltRight", SDL_SCANCODE_RALT}, {"MetaRight", SDL_SCANCODE_RGUI},
};
// clang-format on

}  // namespace

// Writes the whole module to standard output, one export after another, each object opened, filled
// by a loop and then closed.
int main() {
    // Marks the result as generated: a lasting change belongs in the C++ and not in the module.
    std::printf("// Written by the web build (web/constants.cpp) from the C++ it names.\n");
    // Each entry brings its own comma, the last one too, which a JavaScript object literal allows,
    // so the loops need no special case for the end.
    std::printf("export const EVENT = Object.freeze({");
    // C++ cannot list an enum's values, so each number from 1 to 63 is tried and those without a
    // name are passed over. Gaps in the numbering do no harm, but a kind numbered 64 or more would
    // need a higher bound.
    for (int kind = 1; kind < 64; ++kind)
        if (const char* name = name_of(static_cast<Event>(kind))) std::printf(" %s: %d,", name, kind);
    std::printf(" });\nexport const START = Object.freeze({");
    // Counts from 0, unlike the loop over events, so a reason numbered 0 is exported as well; the
    // upper bound is the same.
    for (int why = 0; why < 64; ++why)
        if (const char* name = name_of(static_cast<Start>(why))) std::printf(" %s: %d,", name, why);
    std::printf(" });\n");
    // This constant and the ones below go to %d without a cast, so each has to be an int or a type
    // that promotes to int.
    std::printf("export const KEYBOARD_HOLDER = %d;\n", web::page::kKeyboardHolder);
    std::printf("export const TOUCH_STICK_PAD = %d;\n", web::page::kTouchStickPad);
    std::printf("export const PAD_FULL = %d;\n", host::kPadFull);
    // The height is the aspect's row count and not a machine constant like the width, so the pair
    // gives the shape of the picture as shown.
    std::printf("export const SHOWN = Object.freeze({ width: %d, height: %d });\n", machine::kScreenWidth,
                host::kAspectRows);
    // A code the table lacks reads as undefined in the page's script, so a key is made known to it
    // by adding a row to kCodes.
    std::printf("export const KEY_CODES = Object.freeze({");
    // The cast makes the enumerator the int that %d expects, whatever type the enum is stored in.
    for (const Code& code : kCodes) std::printf(" %s: %d,", code.name, static_cast<int>(code.key));
    std::printf(" });\n");
    return 0;
}
