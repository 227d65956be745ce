// The page's inputs on the one keyboard model (host::Keyboard): the
// browser's keyboard as the front-end's own keyboard, each touch button a
// holder of its key, and each pad (a gamepad, the touch stick) a PadState
// in the standard layout, from its raw buttons and axes. The page only
// sends what happened; who holds which key is decided here.
#ifndef FLYOVER_WEB_FRONT_PAGE_INPUT_H
#define FLYOVER_WEB_FRONT_PAGE_INPUT_H

#include <chrono>
#include <map>
#include <set>

#include "host/keys/keyboard.h"
#include "host/keys/pad_state.h"

namespace web {

class PageInput {
public:
    using Clock = std::chrono::steady_clock;

    explicit PageInput(host::Keyboard& keyboard) : keyboard_(keyboard) {}

    // A key of the page's keyboard (page::kKeyboardHolder) or of a touch
    // button (any other holder). A holder holds a key once.
    void key_down(int holder, int code, Clock::time_point now);
    void key_up(int holder, int code);
    // A pad's button (0 to kPadFull) or axis (-kPadFull to kPadFull) now
    // has `value`; a pad gone lets go of all it held.
    void pad_button(int pad, int button, int value, Clock::time_point now);
    void pad_axis(int pad, int axis, int value, Clock::time_point now);
    void pad_gone(int pad);
    // The page lost the keyboard: every key of every holder comes up.
    void release_all();

private:
    void apply(Clock::time_point now);

    host::Keyboard& keyboard_;
    std::map<int, std::set<int>> touch_;  // holder -> the keys it holds
    std::map<int, host::PadState> pads_;
    host::PadKeyChanges changes_;
};

}  // namespace web

#endif
