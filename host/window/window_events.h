// The host side of the machine while the program waits: the clock's wait
// takes window events, the keyboard and the game pads, and hands each to
// the piece whose job it is: keys to the PC keyboard or to the window's
// own (F1, F2, F10, F11, F12, Pause, P, Alt+Enter), drops to the window's
// drops, and the refreshes (the exact view's and the smooth view's),
// notices and pointer as they fall due. Closing the
// window, SIGINT and SIGTERM press Escape; so does a lost display, once.
#ifndef FLYOVER_HOST_WINDOW_WINDOW_EVENTS_H
#define FLYOVER_HOST_WINDOW_WINDOW_EVENTS_H

#include <SDL.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/keys/gamepad.h"
#include "host/keys/keyboard.h"
#include "host/session/session.h"
#include "host/session/real_time_tick_clock.h"
#include "host/display/display.h"
#include "host/display/display_refresh.h"
#include "host/drops/drop_conversion.h"
#include "host/window/window_drops.h"
#include "host/display/notices.h"
#include "host/window/pause.h"
#include "host/window/smooth_refresh.h"
#include "host/display/pointer.h"
#include "host/window/window.h"
#include "host/window/window_outputs.h"
#include "host/window/window_settings.h"
#include "machine/machine.h"

namespace host {

// The labels the layout `layout` (SDL_GetKeyFromScancode) gives the
// program's letter keys.
KeyLabels key_labels(SDL_Keycode (*layout)(SDL_Scancode));

class WindowEvents {
public:
    using Steady = std::chrono::steady_clock;

    WindowEvents(machine::Pc& pc, const Session& session, Display& display, const WindowOptions& options,
                 const FreeNames& picture_names, const FreeNames& clip_names, ConvertedDrops& converted)
        : pc_(pc),
          display_(display),
          keyboard_(pc, session.tracker()),
          notices_(display),
          outputs_(picture_names, clip_names,
                   {options.hotkey_record_format, options.hotkey_record_scale, options.hotkey_picture_scale,
                    options.session.smooth_view ? options.session.smooth_view->rate : kDefaultViewRate},
                   notices_),
          drops_(converted, notices_),
          refresh_(display, Steady::now()),
          smooth_(display, options.aspect),
          pointer_(refresh_.next()) {  // the refreshes' origin: the same moment
        pointer_.set_fullscreen(display_.fullscreen());
        name_keys();
    }

    // Until `due`: the clock's wait for the next tick.
    void wait_until(Steady::time_point due);
    // Each presented frame: for a recording started with F10, and the
    // smooth view's cameras.
    void on_presented() {
        flying_ = true;
        outputs_.on_presented(pc_);
        smooth_.on_frame(pc_);
    }
    // Ends a recording still running; false when it could not be written.
    bool finish_recording() { return outputs_.finish_recording(); }
    // The display went away (Display::lost()), and it was said.
    bool display_lost() const { return display_lost_; }
    // The clock that Pause stops, and whose ticks the smooth view's
    // pictures fall between.
    void attach(RealTimeTickClock& clock) {
        pause_.attach(clock);
        smooth_.attach(clock);
    }
    // The smooth view, shown while display.smooth().
    SmoothView& smooth_view() { return smooth_.view(); }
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
    // Lines over the picture until the next key (said on standard error already).
    void show_failure(const std::string& lines) { notices_.show_failure(lines); }
    // The first start's "F1: keys".
    void show_hint() { notices_.show_hint(); }
    // Where the user's changes to the window's settings are noted; none: not kept.
    void keep_settings(SettingsKeeper* settings) { settings_ = settings; }

private:
    void handle(const SDL_Event& event, Steady::time_point now);
    void window_event(const SDL_WindowEvent& event);
    void key_down(const SDL_KeyboardEvent& key, Steady::time_point now);
    // Does what a key of the window's own does; false for the program's keys.
    bool window_key(SDL_Scancode code, bool alt, Steady::time_point now);
    void pad_event(const SDL_Event& event, Steady::time_point now);
    void show_or_hide_pointer(Steady::time_point now);
    // F1's panel names the letter keys as the keyboard's layout labels them.
    void name_keys() { notices_.set_key_labels(key_labels(SDL_GetKeyFromScancode)); }
    // F2: the smooth view, or the exact view again.
    void switch_view();
    // The window needs drawing again, in either view.
    void stale() {
        refresh_.stale();
        smooth_.stale();
    }
    void stop_run();
    void fly_next_maps();
    void lose_display();
    Notices::Activity activity() const {
        return {outputs_.recording_path(), outputs_.recording_since(), pause_.paused(), flying_};
    }

    machine::Pc& pc_;
    Display& display_;
    Keyboard keyboard_;
    Notices notices_;
    WindowOutputs outputs_;
    WindowDrops drops_;
    Pause pause_;
    DisplayRefresh refresh_;
    SmoothRefresh smooth_;
    Gamepads gamepads_;
    PadKeyChanges pad_changes_;
    bool display_lost_ = false;
    PointerHider pointer_;
    bool pointer_hidden_ = false;
    SettingsKeeper* settings_ = nullptr;  // F2's view switch notes the view there too
    bool flying_ = false;                 // a frame has been presented
};

}  // namespace host

#endif
