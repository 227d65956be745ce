#include "host/window/window_events.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "host/keys/key_names.h"
#include "host/session/stop_signals.h"

namespace host {

KeyLabels key_labels(SDL_Keycode (*layout)(SDL_Scancode)) {
    const auto label = [layout](SDL_Scancode position) { return key_label(position, layout(position)); };
    return {label(SDL_SCANCODE_A), label(SDL_SCANCODE_Z), label(SDL_SCANCODE_P)};
}

void WindowEvents::wait_until(Steady::time_point due) {
    for (;;) {
        if (Display::lost()) {
            lose_display();
            keyboard_.deliver();
            std::this_thread::sleep_until(due);  // SDL is not to be called again
            return;
        }
        if (StopSignals::requested()) stop_run();
        keyboard_.deliver();
        auto now = Steady::now();
        keyboard_.repeat(now);
        if (refresh_.due(now)) {
            if (notices_.update(now, activity())) stale();
            refresh_.refresh(pc_, now);
        }
        const bool smooth = display_.smooth();
        if (smooth) {
            smooth_.refresh(now, due);
            now = Steady::now();
        }
        show_or_hide_pointer(now);
        if (drops_.check_conversion()) fly_next_maps();
        if (pause_.take_change() || now >= due) return;

        auto wake = std::min(due, refresh_.next());
        if (smooth) wake = std::min(wake, smooth_.next(now, due));
        if (const auto repeat = keyboard_.next_repeat()) wake = std::min(wake, *repeat);
        if (const auto change = pointer_.next_change(now)) wake = std::min(wake, *change);
        // The smooth view's pictures are drawn to the refresh: the last
        // part of a wait is slept exactly, not in whole milliseconds.
        if (smooth && wake - now < std::chrono::milliseconds(1)) {
            std::this_thread::sleep_until(wake);
            continue;
        }
        const auto wait = smooth ? std::chrono::floor<std::chrono::milliseconds>(wake - now).count()
                                 : std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<std::int64_t>(wait, 1)))) {
            const auto at = Steady::now();
            handle(event, at);
            while (SDL_PollEvent(&event)) handle(event, at);
        }
    }
}

void WindowEvents::handle(const SDL_Event& event, Steady::time_point now) {
    switch (event.type) {
    case SDL_QUIT: stop_run(); break;
    case SDL_KEYDOWN: key_down(event.key, now); break;
    case SDL_KEYUP: keyboard_.key_up(event.key.keysym.scancode); break;
    case SDL_DROPBEGIN: drops_.begin(); break;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        if (event.drop.file) {
            if (event.type == SDL_DROPFILE) drops_.add(event.drop.file);
            SDL_free(event.drop.file);
        }
        break;
    case SDL_DROPCOMPLETE:
        if (drops_.complete()) fly_next_maps();
        break;
    case SDL_MOUSEMOTION:
        pointer_.moved(now);
        show_or_hide_pointer(now);
        break;
    case SDL_WINDOWEVENT: window_event(event.window); break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        refresh_.textures_reset();
        smooth_.stale();
        break;
    case SDL_KEYMAPCHANGED: name_keys(); break;
    default: pad_event(event, now); break;
    }
}

void WindowEvents::window_event(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        stale();
        if (settings_ && event.event == SDL_WINDOWEVENT_SIZE_CHANGED && !display_.fullscreen())
            settings_->window_size({event.data1, event.data2});
        // Fullscreen may also come and go by the window manager's hand.
        if (display_.fullscreen() != pointer_.fullscreen()) pointer_.set_fullscreen(display_.fullscreen());
        break;
    default: break;
    }
}

// A pad holds its keys as one more source beside the keyboard.
void WindowEvents::pad_event(const SDL_Event& event, Steady::time_point now) {
    pad_changes_.clear();
    gamepads_.handle(event, pad_changes_);
    for (const auto& change : pad_changes_) {
        if (change.pressed) {
            notices_.key_pressed();
            keyboard_.hold(change.key, now);
        } else {
            keyboard_.let_go(change.key);
        }
    }
}

// The window's own keys are claimed, so that their releases stay its own.
void WindowEvents::key_down(const SDL_KeyboardEvent& key, Steady::time_point now) {
    if (key.repeat) return;  // the keyboard repeats by itself (Typematic)
    notices_.key_pressed();  // before the key's own notice, if it has one
    const SDL_Scancode code = key.keysym.scancode;
    if (window_key(code, (key.keysym.mod & KMOD_ALT) != 0, now)) {
        keyboard_.claim(code);
        return;
    }
    // A key for the program (a modifier may still be for the window) goes
    // on with the flight first, so that it is never given to a program
    // that cannot see it.
    if (code < SDL_SCANCODE_LCTRL || code > SDL_SCANCODE_RGUI) pause_.resume(now);
    keyboard_.key_down(code, now);
}

bool WindowEvents::window_key(SDL_Scancode code, bool alt, Steady::time_point now) {
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
    if (code == SDL_SCANCODE_F11 || (alt && enter)) {
        display_.toggle_fullscreen();
        pointer_.set_fullscreen(display_.fullscreen());
        stale();
    } else if (code == SDL_SCANCODE_F2) {
        switch_view();
    } else if (code == SDL_SCANCODE_F12 || code == SDL_SCANCODE_F10) {
        // What the window shows: the smooth view once it has drawn a picture.
        const ShownSmoothView shown{smooth_.view(), smooth_.shown_size(), smooth_.aspect(), smooth_.shown_t()};
        const ShownSmoothView* smooth =
            display_.smooth() && smooth_.view().ready() && shown.size.width > 0 ? &shown : nullptr;
        if (code == SDL_SCANCODE_F12) outputs_.save_screenshot(refresh_.mirror(), smooth);
        else outputs_.toggle_recording(smooth);
    } else if (code == SDL_SCANCODE_F1) {
        notices_.toggle_help();
    } else if (code == SDL_SCANCODE_PAUSE || code == SDL_SCANCODE_P) {
        pause_.toggle(now);
    } else {
        return false;
    }
    return true;
}

void WindowEvents::switch_view() {
    display_.set_smooth(!display_.smooth());
    if (settings_) settings_->view(display_.smooth() ? View::smooth : View::exact);
    stale();
    notices_.say(display_.smooth() ? "smooth view (F2: the exact view)" : "exact view (F2: the smooth view)");
}

void WindowEvents::show_or_hide_pointer(Steady::time_point now) {
    const bool hide = pointer_.hidden(now);
    if (hide == pointer_hidden_) return;
    pointer_hidden_ = hide;
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

void WindowEvents::stop_run() {
    pause_.resume(Steady::now());
    StopSignals::clear();
    keyboard_.press_escape_once();
}

// The run ends as Escape ends it, for the maps the drop left.
void WindowEvents::fly_next_maps() {
    pause_.resume(Steady::now());
    keyboard_.press_escape_once();
}

// The run ends as Escape ends it, its outputs finished, and its status says
// it was cut short.
void WindowEvents::lose_display() {
    if (display_lost_) return;
    display_lost_ = true;
    std::fprintf(stderr, "flyover: lost the connection to the display; the run ends as Escape ends it\n");
    stop_run();
}

}  // namespace host
