#include "host/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <thread>

#include "host/keys/gamepad.h"
#include "host/keys/keyboard.h"
#include "host/run/key_script_recorder.h"
#include "host/run/stop_signals.h"
#include "host/run/window_clock.h"
#include "host/window/display.h"
#include "host/window/display_refresh.h"
#include "host/window/map_conversion.h"
#include "host/window/map_drops.h"
#include "host/window/notices.h"
#include "host/window/pause.h"
#include "host/window/pointer.h"
#include "host/window/window_outputs.h"

namespace host {

namespace {

using Steady = std::chrono::steady_clock;

// The host side of the machine while the program waits: it takes window
// events, the keyboard and the pads, and hands each to the piece whose job
// it is (the PC keyboard, the window's own keys, the display's refreshes).
class WindowEvents {
public:
    WindowEvents(machine::Pc& pc, const Session& session, Display& display, KeyScriptRecorder* keys,
                 const WindowOptions& options, const FreeNames& picture_names, const FreeNames& clip_names,
                 ConvertedMaps& converted)
        : pc_(pc),
          display_(display),
          keyboard_(pc, session.tracker(), keys),
          notices_(display),
          outputs_(picture_names, clip_names,
                   {options.hotkey_record_format, options.hotkey_record_scale, session.options().screenshot_scale},
                   notices_),
          drops_(converted, notices_),
          refresh_(display, Steady::now()),
          pointer_(Steady::now()) {
        pointer_.set_fullscreen(display_.fullscreen());
    }

    // Until `due`: the clock's wait for the next tick.
    void wait_until(Steady::time_point due);
    // Each presented frame, for a recording started with F10.
    void on_presented() { outputs_.on_presented(pc_); }
    // Ends a recording still running; false when it could not be written.
    bool finish_recording() { return outputs_.finish_recording(); }
    // The display went away (Display::lost()), and it was said.
    bool display_lost() const { return display_lost_; }
    // The clock that Pause stops.
    void attach(WindowClock& clock) { pause_.attach(clock); }
    // The maps dropped on the window that this run ended for (empty when
    // none), and the line to show when they fly.
    const std::vector<std::string>& next_maps() const { return drops_.next_maps(); }
    const std::string& next_notice() const { return drops_.next_notice(); }
    // Files to take as if dropped on the window (those the desktop opens it with).
    void open_files(const std::vector<std::string>& files) {
        if (drops_.take(files)) fly_next_maps();
    }
    // A line over the picture from the start (the maps this run flies).
    void show_notice(const std::string& line) { notices_.say(line); }

private:
    void handle(const SDL_Event& event, Steady::time_point now);
    void window_event(const SDL_WindowEvent& event);
    void key_down(const SDL_KeyboardEvent& key, Steady::time_point now);
    // Does what a key of the window's own does; false for the program's keys.
    bool window_key(SDL_Scancode code, bool alt, Steady::time_point now);
    void pad_event(const SDL_Event& event, Steady::time_point now);
    void show_or_hide_pointer(Steady::time_point now);
    void stop_run();
    void fly_next_maps();
    void lose_display();
    Notices::Activity activity() const {
        return {outputs_.recording_path(), outputs_.recording_since(), pause_.paused()};
    }

    machine::Pc& pc_;
    Display& display_;
    Keyboard keyboard_;
    Notices notices_;
    WindowOutputs outputs_;
    MapDrops drops_;
    Pause pause_;
    DisplayRefresh refresh_;
    Gamepads gamepads_;
    PadKeyChanges pad_changes_;
    bool display_lost_ = false;
    PointerHider pointer_;
    bool pointer_hidden_ = false;
};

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
        const auto now = Steady::now();
        keyboard_.repeat(now);
        if (refresh_.due(now)) {
            if (notices_.update(now, activity())) refresh_.stale();
            refresh_.refresh(pc_, now);
        }
        show_or_hide_pointer(now);
        if (drops_.check_conversion()) fly_next_maps();
        if (pause_.take_change() || now >= due) return;

        auto wake = std::min(due, refresh_.next());
        if (const auto repeat = keyboard_.next_repeat()) wake = std::min(wake, *repeat);
        if (const auto change = pointer_.next_change(now)) wake = std::min(wake, *change);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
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
    case SDL_RENDER_DEVICE_RESET: refresh_.textures_reset(); break;
    default: pad_event(event, now); break;
    }
}

void WindowEvents::window_event(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        refresh_.stale();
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
        if (change.pressed) keyboard_.hold(change.key, now);
        else keyboard_.let_go(change.key);
    }
}

// The window's own keys are claimed, so that their releases stay its own.
void WindowEvents::key_down(const SDL_KeyboardEvent& key, Steady::time_point now) {
    if (key.repeat) return;  // the keyboard repeats by itself (Typematic)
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
        refresh_.stale();
    } else if (code == SDL_SCANCODE_F12) {
        outputs_.save_screenshot(refresh_.mirror());
    } else if (code == SDL_SCANCODE_F10) {
        outputs_.toggle_recording();
    } else if (code == SDL_SCANCODE_F1) {
        notices_.toggle_help();
    } else if (code == SDL_SCANCODE_PAUSE || code == SDL_SCANCODE_P) {
        pause_.toggle(now);
    } else {
        return false;
    }
    return true;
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

// The window front-end: wall time for the clock, the window's keyboard
// and game controllers for keys, the window for the display. The window
// stays open from one run to the next (a pair of maps dropped on it).
class WindowFrontEnd final : public FrontEnd {
public:
    explicit WindowFrontEnd(const WindowOptions& options)
        : options_(options),
          picture_names_(option_outputs(options), options.pictures_dir),
          clip_names_(option_outputs(options), options.clips_dir) {}

    bool open(machine::Pc& pc, Session& session, KeyScriptRecorder* keys, std::string& error) override {
        if (!display_open_ && !display_.open({options_.scale, options_.aspect, options_.fullscreen}, error)) {
            error = "cannot open a window: " + error + "; use --headless to run without one";
            return false;
        }
        display_open_ = true;
        events_.emplace(pc, session, display_, keys, options_, picture_names_, clip_names_, converted_);
        clock_.emplace([this](Steady::time_point due) { events_->wait_until(due); });
        events_->attach(*clock_);
        if (!opening_notice_.empty()) events_->show_notice(opening_notice_);
        if (first_run_ && !options_.open_files.empty()) events_->open_files(options_.open_files);
        first_run_ = false;
        return true;
    }
    machine::Clock* clock() override { return &*clock_; }
    void presented(std::uint64_t) override { events_->on_presented(); }
    bool finish(bool) override { return events_->finish_recording() && !events_->display_lost(); }

    // The maps to fly next, once a run has ended for them.
    std::optional<std::vector<std::string>> next_maps() {
        if (!events_ || events_->next_maps().empty() || events_->display_lost()) return std::nullopt;
        opening_notice_ = events_->next_notice();
        return events_->next_maps();
    }

private:
    const WindowOptions& options_;
    FreeNames picture_names_;
    FreeNames clip_names_;
    Display display_;
    bool display_open_ = false;
    bool first_run_ = true;
    ConvertedMaps converted_;  // outlives every run's events
    std::string opening_notice_;
    std::optional<WindowEvents> events_;
    std::optional<WindowClock> clock_;
};

RunOptions window_run(const WindowOptions& options) {
    RunOptions run;
    run.session = options.session;
    run.session.start_tick = options.start_tick ? *options.start_tick : ticks_since_local_midnight();
    run.session.flush_trace = true;
    run.record_keys_path = options.record_keys_path;
    run.failed_recording_ends_run = false;
    return run;
}

}  // namespace

int run_window(const WindowOptions& options, const std::vector<std::string>& map_names) {
    WindowFrontEnd front(options);
    int status = run_session(window_run(options), front, map_names);
    // A flight over dropped maps writes none of the options' outputs (they
    // are the first flight's) and plays no key script.
    while (const auto maps = front.next_maps()) {
        RunOptions run = window_run(options);
        run.session.keys_path.clear();
        run.session.trace_path.clear();
        run.session.screenshots.clear();
        run.session.record_path.clear();
        run.record_keys_path.clear();
        status = std::max(status, run_session(run, front, *maps));
    }
    return status;
}

}  // namespace host
