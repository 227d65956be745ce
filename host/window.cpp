#include "host/window.h"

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

#include "host/display.h"
#include "host/gamepad.h"
#include "host/key_script_recorder.h"
#include "host/keymap.h"
#include "host/pointer.h"
#include "host/gif_recorder.h"
#include "host/stop_signals.h"
#include "host/tap_queue.h"
#include "host/typematic.h"
#include "host/window_clock.h"
#include "media/png.h"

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
// keys as scan codes, key repeat, and the display's refreshes.
class WindowEvents {
public:
    WindowEvents(machine::Pc& pc, const Session& session, Display& display, KeyScriptRecorder* keys, int record_scale,
                 const FreeNames& names)
        : pc_(pc),
          session_(session),
          display_(display),
          keys_(keys),
          record_scale_(record_scale),
          names_(names),
          refresh_origin_(Steady::now()),
          next_refresh_(refresh_origin_),
          pointer_(refresh_origin_) {
        shown_.resize(machine::kFrameBufferSize);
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
    void key_up(const SDL_KeyboardEvent& key);
    void press(SDL_Scancode code, Steady::time_point now);
    void release(SDL_Scancode code);
    void feed(const ScanBytes& bytes);
    void deliver_keys();
    void show_or_hide_pointer(Steady::time_point now);
    void stop_run();
    void lose_display();
    void refresh();
    void save_screenshot();
    void toggle_recording();

    machine::Pc& pc_;
    const Session& session_;
    Display& display_;
    KeyScriptRecorder* keys_;  // the key script recording, if any
    int record_scale_;
    const FreeNames& names_;
    std::optional<GifRecorder> recording_;  // F10's

    Typematic typematic_;
    ScanBytes repeating_make_;
    TapQueue port_queue_;
    std::array<bool, SDL_NUM_SCANCODES> host_keys_down_{};  // presses the host kept
    // How many sources (the keyboard, each pad) hold each PC key.
    std::array<int, SDL_NUM_SCANCODES> holders_{};
    Gamepads gamepads_;
    PadKeyChanges pad_changes_;
    bool stop_fed_ = false;
    bool display_lost_ = false;

    Steady::time_point refresh_origin_;
    Steady::time_point next_refresh_;
    std::vector<std::uint8_t> shown_;  // the picture on the screen
    machine::DacPalette shown_dac_{};
    bool showing_picture_ = false;
    bool stale_ = false;  // the window needs drawing again
    bool lost_ = false;   // the textures must be filled again

    PointerHider pointer_;
    bool pointer_hidden_ = false;
};

bool known(SDL_Scancode code) {
    const int value = static_cast<int>(code);
    return value >= 0 && value < SDL_NUM_SCANCODES;
}

const Steady::duration kRefreshPeriod =
    std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1.0 / kRefreshHz));

void WindowEvents::wait_until(Steady::time_point due) {
    for (;;) {
        if (Display::lost()) {
            lose_display();
            deliver_keys();
            std::this_thread::sleep_until(due);  // SDL is not to be called again
            return;
        }
        if (StopSignals::requested()) stop_run();
        deliver_keys();
        const auto now = Steady::now();
        if (typematic_.take(now)) feed(repeating_make_);
        if (now >= next_refresh_) {
            refresh();
            const auto periods = (now - refresh_origin_) / kRefreshPeriod + 1;
            next_refresh_ = refresh_origin_ + periods * kRefreshPeriod;
        }
        show_or_hide_pointer(now);
        if (now >= due) return;

        auto wake = std::min(due, next_refresh_);
        if (const auto repeat = typematic_.next_due()) wake = std::min(wake, *repeat);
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
    case SDL_KEYUP: key_up(event.key); break;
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
    default:
        pad_changes_.clear();
        gamepads_.handle(event, pad_changes_);
        for (const auto& change : pad_changes_) {
            if (change.pressed) press(change.key, now);
            else release(change.key);
        }
        break;
    }
}

void WindowEvents::key_down(const SDL_KeyboardEvent& key, Steady::time_point now) {
    if (key.repeat) return;  // the keyboard repeats by itself (Typematic)
    const SDL_Scancode code = key.keysym.scancode;
    if (!known(code)) return;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
    if (code == SDL_SCANCODE_F11 || (alt && enter)) {
        host_keys_down_[code] = true;
        display_.toggle_fullscreen();
        pointer_.set_fullscreen(display_.fullscreen());
        stale_ = true;
        return;
    }
    if (code == SDL_SCANCODE_F12) {
        host_keys_down_[code] = true;
        save_screenshot();
        return;
    }
    if (code == SDL_SCANCODE_F10) {
        host_keys_down_[code] = true;
        toggle_recording();
        return;
    }
    press(code, now);
}

void WindowEvents::key_up(const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    if (!known(code)) return;
    if (host_keys_down_[code]) {  // its press was the host's: so is the release
        host_keys_down_[code] = false;
        return;
    }
    release(code);
}

// A key of the PC keyboard goes down with its first holder and up with its last.
void WindowEvents::press(SDL_Scancode code, Steady::time_point now) {
    const auto pc = pc_key(code);
    if (!pc || holders_[code]++ > 0) return;
    feed(pc->make);
    typematic_.press(code, pc->repeats, now);
    repeating_make_ = pc->make;
}

void WindowEvents::release(SDL_Scancode code) {
    const auto pc = pc_key(code);
    if (!pc || holders_[code] == 0 || --holders_[code] > 0) return;
    feed(pc->release);
    typematic_.release(code);
}

void WindowEvents::feed(const ScanBytes& bytes) {
    port_queue_.push(bytes);
    deliver_keys();
}

// We are in a frame's wait: the bytes reach port 0x60 at the program's next
// platform call, and the first frame to look at the keys after that is the
// one after the frame begun last. A quick tap's release waits in the queue
// until a frame has seen the press.
void WindowEvents::deliver_keys() { release_to_port(port_queue_, pc_, session_.tracker().frame(), keys_); }

void WindowEvents::show_or_hide_pointer(Steady::time_point now) {
    const bool hide = pointer_.hidden(now);
    if (hide == pointer_hidden_) return;
    pointer_hidden_ = hide;
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

void WindowEvents::stop_run() {
    StopSignals::clear();
    if (stop_fed_) return;
    stop_fed_ = true;
    feed(ScanBytes{kEscapeMake});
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
    if (pc_.video_mode() == machine::VideoMode::graphics) {
        const std::uint8_t* vga = pc_.frame_buffer();
        if (lost_ || !showing_picture_ || pc_.dac() != shown_dac_ ||
            std::memcmp(vga, shown_.data(), shown_.size()) != 0) {
            std::memcpy(shown_.data(), vga, shown_.size());
            shown_dac_ = pc_.dac();
            showing_picture_ = true;
            display_.show(shown_, displayed_palette(shown_dac_));
            stale_ = lost_ = false;
            return;
        }
    } else if (showing_picture_ || lost_) {
        showing_picture_ = false;
        display_.show_blank();
        stale_ = lost_ = false;
        return;
    }
    if (stale_) {
        display_.redraw();
        stale_ = false;
    }
}

void WindowEvents::toggle_recording() {
    if (recording_) {
        finish_recording();
        return;
    }
    const std::string name = names_.first("gif");
    if (name.empty()) {
        std::fprintf(stderr, "flyover: no free name flyover-0001.gif to flyover-9999.gif for a recording\n");
        return;
    }
    std::string error;
    recording_ = GifRecorder::open(name, record_scale_, error, media::kThreadsFromCores,
                                   {.live = true, .next_name = names_.after("gif")});
    if (recording_) std::fprintf(stderr, "flyover: recording %s (F10 stops)\n", name.c_str());
    else std::fprintf(stderr, "flyover: %s\n", error.c_str());
}

// A recording whose write failed ends there; the flight goes on.
void WindowEvents::on_presented() {
    if (!recording_) return;
    recording_->on_frame(pc_);
    if (const std::string failure = recording_->failure(); !failure.empty()) {
        std::fprintf(stderr, "flyover: %s; the recording stopped\n", failure.c_str());
        recording_->abandon();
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
    media::Palette palette{};
    std::vector<std::uint8_t> blank;
    std::span<const std::uint8_t> pixels = shown_;
    if (showing_picture_) {
        palette = displayed_palette(shown_dac_);
    } else {
        blank.assign(machine::kFrameBufferSize, 0);
        pixels = blank;
    }
    const media::IndexedImage image{kPictureWidth, kPictureHeight, pixels, &palette};
    media::AtomicFile file(name);
    file.never_replace(names_.after("png"));
    const std::string failure = media::write_indexed_png(file, image);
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
        events_.emplace(pc, session, display_, keys, options_.session.record_scale, names_);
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
