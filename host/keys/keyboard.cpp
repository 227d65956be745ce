#include "host/keys/keyboard.h"

namespace host {

void Keyboard::key_down(int code, Clock::time_point now) {
    if (!known(code) || down_[code] || claimed_[code]) return;
    down_[code] = true;
    if (held_back(code)) {
        waiting_[code] = true;
        return;
    }
    press_held_back(now);
    hold(code, now);
}

void Keyboard::key_up(int code) {
    if (!known(code)) return;
    if (claimed_[code]) {
        claimed_[code] = false;
        return;
    }
    if (!down_[code]) return;
    if (waiting_[code]) {  // a tap of Alt alone
        waiting_[code] = false;
        hold(code, Clock::now());
    }
    down_[code] = false;
    let_go(code);
}

void Keyboard::press_held_back(Clock::time_point now) {
    for (const int code : {SDL_SCANCODE_LALT, SDL_SCANCODE_RALT}) {
        if (!waiting_[code]) continue;
        waiting_[code] = false;
        hold(code, now);
    }
}

void Keyboard::release_all() {
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) key_up(code);
}

void Keyboard::claim(int code) {
    if (!known(code)) return;
    claimed_[code] = true;
    for (const int alt : {SDL_SCANCODE_LALT, SDL_SCANCODE_RALT}) {
        if (!waiting_[alt]) continue;
        waiting_[alt] = down_[alt] = false;
        claimed_[alt] = true;
    }
}

void Keyboard::hold(int code, Clock::time_point now) {
    if (!known(code)) return;
    const auto key = pc_key(static_cast<SDL_Scancode>(code));
    if (!key || holders_[code]++ > 0) return;
    feed(key->make);
    typematic_.press(code, key->repeats, now);
    repeating_make_ = key->make;
}

void Keyboard::let_go(int code) {
    if (!known(code)) return;
    const auto key = pc_key(static_cast<SDL_Scancode>(code));
    if (!key || holders_[code] == 0 || --holders_[code] > 0) return;
    feed(key->release);
    typematic_.release(code);
}

void Keyboard::press_escape_once() {
    if (escape_sent_) return;
    escape_sent_ = true;
    feed(ScanBytes{kEscapeMake});
}

// We are in a frame's wait: the bytes reach port 0x60 at the program's next
// platform call, and the first frame to look at the keys after that is the
// one after the frame begun last. A quick tap's release waits in the queue
// until a frame has seen the press.
void Keyboard::deliver() {
    port_queue_.release(frames_.frame(), [this](std::uint8_t byte) { return pc_.press_byte(byte); });
}

void Keyboard::repeat(Clock::time_point now) {
    if (typematic_.take(now)) feed(repeating_make_);
}

void Keyboard::feed(const ScanBytes& bytes) {
    port_queue_.push(bytes);
    deliver();
}

}  // namespace host
