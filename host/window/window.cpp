#include "host/window/window.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "host/window/display.h"
#include "host/keys/gamepad.h"
#include "host/run/recording.h"
#include "host/run/key_script_recorder.h"
#include "host/keys/keyboard.h"
#include "host/window/pointer.h"
#include "host/run/stop_signals.h"
#include "host/screen/vga_mirror.h"
#include "host/run/window_clock.h"

namespace host {

namespace {

using Steady = std::chrono::steady_clock;

// Names for F10 and F12: flyover-NNNN.EXTENSION in the current directory,
// the first that no file has and no output option of this run names. A
// name is only ever taken where no file is (AtomicFile::never_replace),
// so a name taken meanwhile (another window in the same folder) gives the
// next one.
class FreeNames {
public:
    explicit FreeNames(const std::vector<std::string>& option_outputs) {
        for (const auto& path : option_outputs) named_.add(path, media::Dash::standard_output);
    }
    // "" when every number is taken.
    std::string first(const char* extension, int from = 1) const {
        for (int n = from; n <= 9999; ++n) {
            const std::string name = numbered(n, extension);
            struct stat status {};
            const bool free = lstat(name.c_str(), &status) != 0 && errno == ENOENT;
            if (free && !named_.contains(name, media::Dash::file)) return name;
        }
        return {};
    }
    // The name to try when `taken` is.
    std::function<std::string(const std::string&)> after(const char* extension) const {
        return [this, extension](const std::string& taken) {
            int n = 0;
            return std::sscanf(taken.c_str(), "flyover-%d.", &n) == 1 ? first(extension, n + 1) : std::string();
        };
    }

private:
    static std::string numbered(int n, const char* extension) {
        char name[32];
        std::snprintf(name, sizeof name, "flyover-%04d.%s", n, extension);
        return name;
    }

    media::FileSet named_;
};

std::vector<std::string> option_outputs(const WindowOptions& options) {
    const SessionOptions& session = options.session;
    std::vector<std::string> paths = {session.trace_path, session.record_path, options.record_keys_path};
    for (const auto& request : session.screenshots) paths.push_back(request.path);
    std::erase(paths, std::string());
    return paths;
}

// The host side of the machine while the program waits: window events,
// the keyboard and the pads into the PC keyboard, the window's own keys,
// and the display's refreshes.
class WindowEvents {
public:
    WindowEvents(machine::Pc& pc, const Session& session, Display& display, KeyScriptRecorder* keys,
                 RecordFormat record_format, int record_scale, const FreeNames& names)
        : pc_(pc),
          display_(display),
          keyboard_(pc, session.tracker(), keys),
          record_format_(record_format),
          record_scale_(record_scale),
          names_(names),
          refresh_origin_(Steady::now()),
          next_refresh_(refresh_origin_),
          pointer_(refresh_origin_) {
        pointer_.set_fullscreen(display_.fullscreen());
    }

    // Until `due`: the clock's wait for the next tick.
    void wait_until(Steady::time_point due);
    // Each presented frame, for a recording started with F10.
    void on_presented();
    // Ends a recording still running; false when it could not be written.
    bool finish_recording();
    // The display went away (Display::lost()), and it was said.
    bool display_lost() const { return display_lost_; }

private:
    void handle(const SDL_Event& event, Steady::time_point now);
    void key_down(const SDL_KeyboardEvent& key, Steady::time_point now);
    void pad_event(const SDL_Event& event, Steady::time_point now);
    void show_or_hide_pointer(Steady::time_point now);
    void stop_run();
    void lose_display();
    void refresh();
    void save_screenshot();
    void toggle_recording();

    machine::Pc& pc_;
    Display& display_;
    Keyboard keyboard_;
    RecordFormat record_format_;
    int record_scale_;
    const FreeNames& names_;
    std::optional<Recording> recording_;  // F10's

    Gamepads gamepads_;
    PadKeyChanges pad_changes_;
    bool display_lost_ = false;

    Steady::time_point refresh_origin_;
    Steady::time_point next_refresh_;
    VgaMirror mirror_;    // the picture on the screen
    bool stale_ = false;  // the window needs drawing again
    bool lost_ = false;   // the textures must be filled again

    PointerHider pointer_;
    bool pointer_hidden_ = false;
};

const Steady::duration kRefreshPeriod =
    std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1.0 / kRefreshHz));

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
        if (now >= next_refresh_) {
            refresh();
            const auto periods = (now - refresh_origin_) / kRefreshPeriod + 1;
            next_refresh_ = refresh_origin_ + periods * kRefreshPeriod;
        }
        show_or_hide_pointer(now);
        if (now >= due) return;

        auto wake = std::min(due, next_refresh_);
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
    case SDL_MOUSEMOTION:
        pointer_.moved(now);
        show_or_hide_pointer(now);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            stale_ = true;
            // Fullscreen may also come and go by the window manager's hand.
            if (display_.fullscreen() != pointer_.fullscreen()) pointer_.set_fullscreen(display_.fullscreen());
            break;
        default: break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        display_.reset_textures();
        lost_ = true;
        break;
    default: pad_event(event, now); break;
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
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
    if (code == SDL_SCANCODE_F11 || (alt && enter)) {
        keyboard_.claim(code);
        display_.toggle_fullscreen();
        pointer_.set_fullscreen(display_.fullscreen());
        stale_ = true;
        return;
    }
    if (code == SDL_SCANCODE_F12) {
        keyboard_.claim(code);
        save_screenshot();
        return;
    }
    if (code == SDL_SCANCODE_F10) {
        keyboard_.claim(code);
        toggle_recording();
        return;
    }
    keyboard_.key_down(code, now);
}

void WindowEvents::show_or_hide_pointer(Steady::time_point now) {
    const bool hide = pointer_.hidden(now);
    if (hide == pointer_hidden_) return;
    pointer_hidden_ = hide;
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

void WindowEvents::stop_run() {
    StopSignals::clear();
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

// One refresh of the display: what the VGA shows now, drawn only when it
// differs from what the window shows.
void WindowEvents::refresh() {
    const auto change = mirror_.look(pc_, lost_);
    if (change == VgaMirror::Change::picture) display_.show(mirror_.picture(), mirror_.palette());
    else if (change == VgaMirror::Change::blank) display_.show_blank();
    else if (stale_) display_.redraw();
    stale_ = lost_ = false;
}

void WindowEvents::toggle_recording() {
    if (recording_) {
        finish_recording();
        return;
    }
    const char* extension = record_extension(record_format_);
    const std::string name = names_.first(extension);
    if (name.empty()) {
        std::fprintf(stderr, "flyover: no free name flyover-0001.%s to flyover-9999.%s for a recording\n", extension,
                     extension);
        return;
    }
    std::string error;
    recording_ = Recording::open(name, record_format_, record_scale_, error,
                                 {.live = true, .next_name = names_.after(extension)});
    if (recording_) std::fprintf(stderr, "flyover: recording %s (F10 stops)\n", name.c_str());
    else std::fprintf(stderr, "flyover: %s\n", error.c_str());
}

// A recording whose write failed ends there; the flight goes on.
void WindowEvents::on_presented() {
    if (!recording_) return;
    recording_->on_frame(pc_);
    if (!recording_->failure().empty()) {
        std::fprintf(stderr, "flyover: %s; the recording stopped\n", recording_->end_failed().c_str());
        recording_.reset();
    }
}

bool WindowEvents::finish_recording() {
    if (!recording_) return true;
    std::string error;
    const bool written = recording_->finish(error);
    if (written) std::fprintf(stderr, "flyover: saved %s\n", recording_->path().c_str());
    else std::fprintf(stderr, "flyover: %s\n", error.c_str());
    recording_.reset();
    return written;
}

void WindowEvents::save_screenshot() {
    const std::string name = names_.first("png");
    if (name.empty()) {
        std::fprintf(stderr, "flyover: no free name flyover-0001.png to flyover-9999.png for a screenshot\n");
        return;
    }
    media::AtomicFile file(name);
    file.never_replace(names_.after("png"));
    const std::string failure = mirror_.write_png(file);
    if (failure.empty()) std::fprintf(stderr, "flyover: saved %s\n", file.path().c_str());
    else std::fprintf(stderr, "flyover: %s: cannot write: %s\n", name.c_str(), failure.c_str());
}

// The window front-end: wall time for the clock, the window's keyboard
// and game controllers for keys, the window for the display.
class WindowFrontEnd final : public FrontEnd {
public:
    explicit WindowFrontEnd(const WindowOptions& options) : options_(options), names_(option_outputs(options)) {}

    bool open(machine::Pc& pc, Session& session, KeyScriptRecorder* keys, std::string& error) override {
        if (!display_.open({options_.scale, options_.aspect, options_.fullscreen}, error)) {
            error = "cannot open a window: " + error + "; use --headless to run without one";
            return false;
        }
        events_.emplace(pc, session, display_, keys, options_.hotkey_record_format, options_.hotkey_record_scale,
                        names_);
        clock_.emplace([this](Steady::time_point due) { events_->wait_until(due); });
        return true;
    }
    machine::Clock* clock() override { return &*clock_; }
    void presented(std::uint64_t) override { events_->on_presented(); }
    bool finish(bool) override { return events_->finish_recording() && !events_->display_lost(); }

private:
    const WindowOptions& options_;
    FreeNames names_;
    Display display_;
    std::optional<WindowEvents> events_;
    std::optional<WindowClock> clock_;
};

}  // namespace

int run_window(const WindowOptions& options, const std::vector<std::string>& map_names) {
    RunOptions run;
    run.session = options.session;
    run.session.start_tick = options.start_tick ? *options.start_tick : ticks_since_local_midnight();
    run.session.flush_trace = true;
    run.record_keys_path = options.record_keys_path;
    run.failed_recording_ends_run = false;
    WindowFrontEnd front(options);
    return run_session(run, front, map_names);
}

}  // namespace host
