/*
 * Turns three sources of input into presses and releases on one shared keyboard model. The page's
 * keyboard goes to it directly. Touch buttons pass through a set of codes for each holder. Pads
 * leave their key changes in changes_, which apply() plays in order and then empties.
 */
#include "web/front/page_input.h"

#include "web/front/page.h"

namespace web {

void PageInput::key_down(int holder, int code, Clock::time_point now) {
    if (holder == page::kKeyboardHolder) keyboard_.key_down(code, now);
    else if (touch_[holder].insert(code).second) keyboard_.hold(code, now);
}

void PageInput::key_up(int holder, int code) {
    // Only a code in this holder's set is let go, so a repeated release cannot undo another
    // holder's press.
    if (holder == page::kKeyboardHolder) keyboard_.key_up(code);
    else if (touch_[holder].erase(code) > 0) keyboard_.let_go(code);
}

void PageInput::pad_button(int pad, int button, int value, Clock::time_point now) {
    pads_[pad].button(button, value, changes_);
    apply(now);
}

void PageInput::pad_axis(int pad, int axis, int value, Clock::time_point now) {
    pads_[pad].axis(axis, value, changes_);
    apply(now);
}

void PageInput::pad_gone(int pad) {
    const auto found = pads_.find(pad);
    if (found == pads_.end()) return;
    // The state has to report its releases before the erase destroys it.
    found->second.release_all(changes_);
    pads_.erase(found);
    apply({});  // releases only
}

void PageInput::release_all() {
    keyboard_.release_all();
    for (const auto& [holder, codes] : touch_)
        for (const int code : codes) keyboard_.let_go(code);
    touch_.clear();
    for (auto& [pad, state] : pads_) state.release_all(changes_);
    pads_.clear();
    apply({});
}

void PageInput::apply(Clock::time_point now) {
    for (const host::PadKeyChange& change : changes_) {
        if (change.pressed) keyboard_.hold(change.key, now);
        else keyboard_.let_go(change.key);
    }
    changes_.clear();
}

}  // namespace web
