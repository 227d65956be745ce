// The PC keyboard that every front-end feeds: key positions (SDL scancodes)
// from the front-end's own keyboard and from other sources (game pads) go
// down and up, the keyboard repeats the key pressed last (Typematic), and
// the bytes reach port 0x60 through the tap queue, as the frames first see
// them (the session tells each one the machine takes, for a recording). A
// front-end brings only its events and its clock.
#ifndef FLYOVER_HOST_KEYS_KEYBOARD_H
#define FLYOVER_HOST_KEYS_KEYBOARD_H

#include <SDL_scancode.h>
#include <array>
#include <chrono>
#include <optional>

#include "host/base/base.h"
#include "host/keys/keymap.h"
#include "host/keys/tap_queue.h"
#include "host/keys/typematic.h"
#include "machine/machine.h"

namespace host {

class Keyboard {
public:
    using Clock = std::chrono::steady_clock;

    // `frames` tells which frame began last.
    Keyboard(machine::Pc& pc, const FrameTracker& frames) : pc_(pc), frames_(frames) {}

    // The front-end's own keyboard: a key goes down once until it comes up
    // (a second press without a release is no new holder). Alt is held back
    // until the next key shows whose it is: with a key the front-end claims
    // (Alt+Enter) it is claimed too and never reaches the PC; with any
    // other key, or released alone, it goes down then.
    void key_down(int code, Clock::time_point now);
    // A release whose press the front-end claimed stays the front-end's.
    void key_up(int code);
    // Every key the front-end's keyboard holds comes up (it lost the keyboard).
    void release_all();
    // This press is the front-end's own (a key of its own, F12 say): no PC
    // key goes down, and its release is swallowed too, as are those of
    // the Alt keys held back for it.
    void claim(int code);

    // Another source (a game pad) holds or lets go of a key. A PC key goes
    // down with its first holder and up with its last.
    void hold(int code, Clock::time_point now);
    void let_go(int code);

    // Escape, once a run: for a stop from outside (the window closed, a
    // signal, a new pair of maps).
    void press_escape_once();

    // In a frame's wait: what may reach the port now goes there, then a
    // typematic repeat that is due.
    void deliver();
    void repeat(Clock::time_point now);
    std::optional<Clock::time_point> next_repeat() const { return typematic_.next_due(); }

private:
    static bool known(int code) { return code > 0 && code < SDL_NUM_SCANCODES; }
    static bool held_back(int code) { return code == SDL_SCANCODE_LALT || code == SDL_SCANCODE_RALT; }
    void press_held_back(Clock::time_point now);
    void feed(const ScanBytes& bytes);

    machine::Pc& pc_;
    const FrameTracker& frames_;

    Typematic typematic_;
    ScanBytes repeating_make_;
    TapQueue port_queue_;
    std::array<bool, SDL_NUM_SCANCODES> down_{};     // held by the front-end's keyboard
    std::array<bool, SDL_NUM_SCANCODES> claimed_{};  // pressed for the front-end itself
    std::array<bool, SDL_NUM_SCANCODES> waiting_{};  // held back, not yet on the PC
    std::array<int, SDL_NUM_SCANCODES> holders_{};   // how many sources hold each key
    bool escape_sent_ = false;
};

}  // namespace host

#endif
