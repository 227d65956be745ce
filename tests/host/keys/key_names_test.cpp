// Keys named as the layout in use labels their positions, in F1's panel too.
#include "host/keys/key_names.h"

#include <gtest/gtest.h>

#include "host/window/window_events.h"

namespace {

TEST(KeyNames, APositionIsNamedByTheLabelTheLayoutGivesIt) {
    struct Case {
        const char* layout;
        SDL_Scancode position;
        SDL_Keycode key;  // what SDL_GetKeyFromScancode gives on that layout
        const char* label;
    };
    const std::vector<Case> cases = {
        {"US", SDL_SCANCODE_A, SDLK_a, "A"},
        {"US", SDL_SCANCODE_Z, SDLK_z, "Z"},
        {"AZERTY", SDL_SCANCODE_A, SDLK_q, "Q"},
        {"AZERTY", SDL_SCANCODE_Z, SDLK_w, "W"},
        {"AZERTY", SDL_SCANCODE_P, SDLK_p, "P"},
        {"QWERTZ", SDL_SCANCODE_Z, SDLK_y, "Y"},
        {"Dvorak", SDL_SCANCODE_P, SDLK_l, "L"},
        {"Swedish", SDL_SCANCODE_APOSTROPHE, 0xE4, "\xC3\x84"},  // ä as on the keycap, Ä
        {"Russian", SDL_SCANCODE_A, 0x444, "\xD1\x84"},          // ф, as it is
        {"no layout", SDL_SCANCODE_A, SDLK_UNKNOWN, "A"},        // the US label
        {"a function key there", SDL_SCANCODE_Z, SDLK_LEFT, "Z"},
        {"no character", SDL_SCANCODE_LEFT, SDLK_LEFT, "Left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.label);
        EXPECT_EQ(host::key_label(c.position, c.key), c.label);
    }
}

TEST(KeyNames, F1NamesTheKeysAsTheLayoutLabelsThem) {
    // SDL_GetKeyFromScancode on an AZERTY keyboard, for the keys the panel names.
    const auto azerty = [](SDL_Scancode position) -> SDL_Keycode {
        switch (position) {
        case SDL_SCANCODE_A: return SDLK_q;
        case SDL_SCANCODE_Z: return SDLK_w;
        case SDL_SCANCODE_P: return SDLK_p;
        default: return SDLK_UNKNOWN;
        }
    };
    const auto lines = host::help_lines(host::key_labels(azerty));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Q, W: climb, descend"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Pause, P: hold the flight"), lines.end());
}

}  // namespace
