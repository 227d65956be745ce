#include "host/keys/key_names.h"

#include <SDL_keyboard.h>

namespace host {

namespace {

// `code` as UTF-8.
std::string utf8(char32_t code) {
    std::string text;
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return text;
}

// The capital of a Latin letter (a to z, and à to þ but ÷), as keycaps show
// them; any other character as it is.
char32_t keycap(char32_t code) {
    if (code >= U'a' && code <= U'z') return code - 0x20;
    if (code >= 0xE0 && code <= 0xFE && code != 0xF7) return code - 0x20;
    return code;
}

}  // namespace

std::string us_key_label(SDL_Scancode position) {
    if (position >= SDL_SCANCODE_A && position <= SDL_SCANCODE_Z)
        return std::string(1, static_cast<char>('A' + (position - SDL_SCANCODE_A)));
    return SDL_GetScancodeName(position);
}

std::string key_label(SDL_Scancode position, SDL_Keycode key) {
    // No character: a key the layout names only by its function, or none.
    const bool character = key > 0x20 && key != 0x7F && (key & SDLK_SCANCODE_MASK) == 0 && key < 0x110000;
    if (!character) return us_key_label(position);
    return utf8(keycap(static_cast<char32_t>(key)));
}

std::string layout_key_label(SDL_Scancode position) { return key_label(position, SDL_GetKeyFromScancode(position)); }

}  // namespace host
