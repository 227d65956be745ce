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

#include "host/window/desktop_folders.h"
#include "host/window/dropped_maps.h"
#include "host/window/map_conversion.h"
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

// Names for F10 and F12: flyover-NNNN.EXTENSION in a folder (the current
// one when none is given), the first that no file has and no output
// option of this run names. A name is only ever taken where no file is
// (AtomicFile::never_replace), so a name taken meanwhile (another window
// in the same folder) gives the next one.
class FreeNames {
public:
    FreeNames(const std::vector<std::string>& option_outputs, std::filesystem::path folder)
        : folder_(std::move(folder)) {
        for (const auto& path : option_outputs) named_.add(path, media::Dash::standard_output);
    }
    // The folder, made when missing: "" or why it cannot be.
    std::string make_folder() const {
        if (folder_.empty()) return {};
        const std::string failure = host::make_folder(folder_);
        return failure.empty() ? failure : folder_.string() + ": cannot make the folder: " + failure;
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
            const std::string file = std::filesystem::path(taken).filename().string();
            return std::sscanf(file.c_str(), "flyover-%d.", &n) == 1 ? first(extension, n + 1) : std::string();
        };
    }
    // How messages name the range of names.
    std::string range(const char* extension) const {
        return numbered(1, extension) + " to " + numbered(9999, extension);
    }

private:
    std::string numbered(int n, const char* extension) const {
        char name[32];
        std::snprintf(name, sizeof name, "flyover-%04d.%s", n, extension);
        return folder_.empty() ? std::string(name) : (folder_ / name).string();
    }

    std::filesystem::path folder_;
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
                 RecordFormat record_format, int record_scale, const FreeNames& picture_names,
                 const FreeNames& clip_names, ConvertedMaps& converted)
        : pc_(pc),
          display_(display),
          keyboard_(pc, session.tracker(), keys),
          record_format_(record_format),
          record_scale_(record_scale),
          picture_scale_(session.options().screenshot_scale),
          picture_names_(picture_names),
          clip_names_(clip_names),
          converted_(converted),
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
    // The clock that Pause stops.
    void attach(WindowClock& clock) { clock_ = &clock; }
    // The maps dropped on the window that this run ended for (empty when
    // none), and the line to show when they fly.
    const std::vector<std::string>& next_maps() const { return next_maps_; }
    const std::string& next_notice() const { return next_notice_; }
    // Files to take as if dropped on the window (those the desktop opens it with).
    void open_files(const std::vector<std::string>& files) {
        dropped_ = files;
        take_dropped();
    }
    // A line over the picture from the start (the maps this run flies).
    void show_notice(const std::string& line) { say(line); }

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
    void toggle_pause(Steady::time_point now);
    void take_dropped();
    void fly(const std::vector<std::string>& maps, const std::string& notice);
    void convert(const std::string& file);
    void check_conversion();
    void resume(Steady::time_point now);
    // A line on standard error and, for a moment, over the picture.
    void say(const std::string& line);
    void update_overlay(Steady::time_point now);
    void update_title(Steady::time_point now);

    machine::Pc& pc_;
    Display& display_;
    Keyboard keyboard_;
    RecordFormat record_format_;
    int record_scale_;
    int picture_scale_;
    const FreeNames& picture_names_;
    const FreeNames& clip_names_;
    ConvertedMaps& converted_;
    std::optional<Recording> recording_;  // F10's
    Steady::time_point recording_since_{};
    WindowClock* clock_ = nullptr;
    bool pause_changed_ = false;  // the clock's wait is to end and start again

    std::vector<std::string> dropped_;  // the files of a drop under way
    std::vector<std::string> next_maps_;
    std::string next_notice_;
    std::optional<MapConversion> conversion_;

    bool help_ = false;  // F1's
    std::string notice_;
    Steady::time_point notice_until_{};
    OverlayText overlay_;
    std::string title_;  // set at the first refresh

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
constexpr auto kNoticeTime = std::chrono::seconds(2);

const std::vector<std::string> kHelpLines = {
    "Left, Right: turn (and take the controls)",
    "A, Z: climb, descend",
    "Up, Down: faster, slower",
    "Page Up, Page Down: tilt the view",
    "Space: stop (and take the controls)",
    "Escape: quit",
    "",
    "F1: these keys",
    "Pause, P: hold the flight",
    "F10: start, stop a recording",
    "F12: save the picture",
    "F11, Alt+Enter: fullscreen",
};
const std::vector<std::string> kPausedLines = {"Paused", "Pause or P goes on"};

// m:ss
std::string running_time(Steady::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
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
        const auto now = Steady::now();
        keyboard_.repeat(now);
        if (now >= next_refresh_) {
            update_overlay(now);
            refresh();
            const auto periods = (now - refresh_origin_) / kRefreshPeriod + 1;
            next_refresh_ = refresh_origin_ + periods * kRefreshPeriod;
        }
        show_or_hide_pointer(now);
        check_conversion();
        if (now >= due || pause_changed_) {
            pause_changed_ = false;
            return;
        }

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
    case SDL_DROPBEGIN: dropped_.clear(); break;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        if (event.drop.file) {
            if (event.type == SDL_DROPFILE) dropped_.emplace_back(event.drop.file);
            SDL_free(event.drop.file);
        }
        break;
    case SDL_DROPCOMPLETE: take_dropped(); break;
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
    if (code == SDL_SCANCODE_F1) {
        keyboard_.claim(code);
        help_ = !help_;
        return;
    }
    if (code == SDL_SCANCODE_PAUSE || code == SDL_SCANCODE_P) {
        keyboard_.claim(code);
        toggle_pause(now);
        return;
    }
    // A key for the program (a modifier may still be for the window) goes
    // on with the flight first, so that it is never given to a program
    // that cannot see it.
    if (code < SDL_SCANCODE_LCTRL || code > SDL_SCANCODE_RGUI) resume(now);
    keyboard_.key_down(code, now);
}

void WindowEvents::show_or_hide_pointer(Steady::time_point now) {
    const bool hide = pointer_.hidden(now);
    if (hide == pointer_hidden_) return;
    pointer_hidden_ = hide;
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

void WindowEvents::stop_run() {
    resume(Steady::now());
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
    if (const std::string failure = clip_names_.make_folder(); !failure.empty()) {
        say(failure);
        return;
    }
    const char* extension = record_extension(record_format_);
    const std::string name = clip_names_.first(extension);
    if (name.empty()) {
        say("no free name " + clip_names_.range(extension) + " for a recording");
        return;
    }
    std::string error;
    recording_ = Recording::open(name, record_format_, record_scale_, error,
                                 {.live = true, .next_name = clip_names_.after(extension)});
    if (recording_) {
        recording_since_ = Steady::now();
        say("recording " + name + " (F10 stops)");
    } else {
        say(error);
    }
}

// A recording whose write failed ends there; the flight goes on.
void WindowEvents::on_presented() {
    if (!recording_) return;
    recording_->on_frame(pc_);
    if (!recording_->failure().empty()) {
        say(recording_->end_failed() + "; the recording stopped");
        recording_.reset();
    }
}

bool WindowEvents::finish_recording() {
    if (!recording_) return true;
    std::string error;
    const bool written = recording_->finish(error);
    say(written ? "saved " + recording_->path() : error);
    recording_.reset();
    return written;
}

void WindowEvents::save_screenshot() {
    if (const std::string failure = picture_names_.make_folder(); !failure.empty()) {
        say(failure);
        return;
    }
    const std::string name = picture_names_.first("png");
    if (name.empty()) {
        say("no free name " + picture_names_.range("png") + " for a screenshot");
        return;
    }
    media::AtomicFile file(name);
    file.never_replace(picture_names_.after("png"));
    const std::string failure = mirror_.write_png(file, picture_scale_);
    say(failure.empty() ? "saved " + file.path() : name + ": cannot write: " + failure);
}

void WindowEvents::say(const std::string& line) {
    std::fprintf(stderr, "flyover: %s\n", line.c_str());
    notice_ = line;
    notice_until_ = Steady::now() + kNoticeTime;
}

// A good pair ends this run (Escape, as a user would) for one over it; a
// bad one is named with the loader's reason, and the flight goes on. One
// file is converted into a pair first.
void WindowEvents::take_dropped() {
    std::vector<std::string> files;
    files.swap(dropped_);
    if (files.size() == 1) {
        convert(files[0]);
        return;
    }
    const MapChoice choice = choose_dropped_maps(files);
    if (!choice.problem.empty()) {
        say(choice.problem + "; the flight goes on");
        return;
    }
    const auto name = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
    fly(choice.maps, "flying " + name(choice.maps[0]) + " over " + name(choice.maps[1]));
}

void WindowEvents::fly(const std::vector<std::string>& maps, const std::string& notice) {
    next_maps_ = maps;
    next_notice_ = notice;
    resume(Steady::now());
    keyboard_.press_escape_once();
}

void WindowEvents::convert(const std::string& file) {
    if (conversion_) {
        say("still converting " + std::filesystem::path(conversion_->source()).filename().string());
        return;
    }
    std::string error;
    const std::string folder = converted_.folder(error);
    if (folder.empty()) {
        say(error);
        return;
    }
    auto started = MapConversion::start(file, folder, converted_.next_stem(), error);
    if (!started) {
        say(error);
        return;
    }
    conversion_.emplace(std::move(*started));
    say("converting " + std::filesystem::path(file).filename().string());
    notice_until_ = Steady::time_point::max();  // until it is done
}

void WindowEvents::check_conversion() {
    if (!conversion_) return;
    const auto result = conversion_->finished();
    if (!result) return;
    const std::string name = std::filesystem::path(conversion_->source()).filename().string();
    conversion_.reset();
    if (!result->problem.empty()) {
        say(result->problem + "; the flight goes on");
        return;
    }
    // The converter's own checks are the loader's too; these are to be sure.
    const MapChoice choice = choose_dropped_maps(result->maps);
    if (!choice.problem.empty()) say(choice.problem + "; the flight goes on");
    else fly(result->maps, "flying " + name + ", converted");
}

void WindowEvents::toggle_pause(Steady::time_point now) {
    if (!clock_) return;
    if (clock_->paused()) {
        resume(now);
        return;
    }
    clock_->pause(now);
    pause_changed_ = true;
}

void WindowEvents::resume(Steady::time_point now) {
    if (!clock_ || !clock_->paused()) return;
    clock_->resume(now);
    pause_changed_ = true;
}

// What the window shows over the picture now; drawn again when it changed.
void WindowEvents::update_overlay(Steady::time_point now) {
    OverlayText text;
    if (!notice_.empty() && now < notice_until_) text.notice = notice_;
    if (recording_) text.status = "REC " + running_time(now - recording_since_);
    if (help_) text.panel = kHelpLines;
    else if (clock_ && clock_->paused()) text.panel = kPausedLines;
    update_title(now);
    if (text == overlay_) return;
    overlay_ = text;
    display_.set_overlay(text);
    stale_ = true;
}

void WindowEvents::update_title(Steady::time_point now) {
    std::string title = "flyover";
    if (recording_) title += " - recording " + recording_->path() + " " + running_time(now - recording_since_);
    if (clock_ && clock_->paused()) title += " - paused";
    if (title == title_) return;
    title_ = title;
    display_.set_title(title);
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
        events_.emplace(pc, session, display_, keys, options_.hotkey_record_format, options_.hotkey_record_scale,
                        picture_names_, clip_names_, converted_);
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
