// How a key is named to the person at the keyboard. The program reads key
// positions, as the PC did: the key it calls A is where A is on a US
// keyboard, and on AZERTY that key is labelled Q. So help that names the
// letter keys names them as the layout in use labels those positions.
#ifndef FLYOVER_HOST_KEYS_KEY_NAMES_H
#define FLYOVER_HOST_KEYS_KEY_NAMES_H

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <string>

namespace host {

// The label of the key at `position` where the layout gives it `key` (as
// SDL_GetKeyFromScancode does): its character, a letter in capitals as on
// the keycap; the US keyboard's label where the layout gives no character.
std::string key_label(SDL_Scancode position, SDL_Keycode key);

// The US keyboard's label of the position.
std::string us_key_label(SDL_Scancode position);

// key_label for the layout SDL reads now (its video running).
std::string layout_key_label(SDL_Scancode position);

}  // namespace host

#endif
