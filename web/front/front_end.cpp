#include "web/front/front_end.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "program/frame/game.h"
#include "host/record/gif_recorder.h"
#include "host/record/key_script_recorder.h"
#include "host/keys/keyboard.h"
#include "host/run/run.h"
#include "host/screen/scanout.h"
#include "host/screen/vga_mirror.h"
#include "host/session/real_time_tick_clock.h"
#include "host/drops/drop_pair.h"
#include "web/front/flight.h"
#include "web/front/page.h"
#include "web/front/page_input.h"
#include "web/front/page_view.h"

namespace web {

using namespace host;

namespace {

constexpr const char* kOfferFolder = "/offered/";
constexpr const char* kScreenshotPath = "/flyover-screenshot.png";
constexpr const char* kPicturePath = "/flyover-4x3.png";
constexpr int kPictureScale = 2;                       // the 4:3 picture, each pixel 2 x 2 (host/screen/aspect.h)
constexpr const char* kClipPath = "flyover-clip.gif";  // in the program's directory

// The front-end's own keys, as in the window: F10 on the keyboard records a
// clip, F2 switches between the exact and the smooth view.
bool own_key(const page::Input& event) {
    return (event.kind == page::Event::key_down || event.kind == page::Event::key_up) &&
           event.holder == page::kKeyboardHolder &&
           (event.argument == SDL_SCANCODE_F10 || event.argument == SDL_SCANCODE_F2);
}

// What the user presses, as against what the page asks for.
bool is_input(const page::Input& event) {
    switch (event.kind) {
    case page::Event::key_down:
    case page::Event::key_up:
    case page::Event::pad_button:
    case page::Event::pad_axis: return true;
    default: return false;
    }
}

using Steady = std::chrono::steady_clock;

// Page pixels: R, G, B, A in memory, so 0xAABBGGRR as a little-endian word.
ArgbPalette rgba_palette(const media::Palette& palette) {
    ArgbPalette out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = 0xFF000000u | (std::uint32_t{palette[i].blue} << 16) | (std::uint32_t{palette[i].green} << 8) |
                 palette[i].red;
    return out;
}

// The most a replay may be fast-forwarded: times the real pace.
constexpr int kFastestReplay = 64;

class PageEvents {
public:
    PageEvents(machine::Pc& pc, Session& session, const KeyScriptRecorder& keys, const Options& options)
        : pc_(pc),
          session_(session),
          keys_(keys),
          keyboard_(pc, session.tracker()),
          options_(options),
          replay_until_(options.replay_until) {}

    // The real clock's wait: page events, key repeat and the picture until
    // `due`, or until the replay's speed changes.
    void wait_until(Steady::time_point due);
    // The real clock, which stands still while the page is in the background.
    void set_clock(RealTimeTickClock* clock) { clock_ = clock; }
    // The virtual clock's turn for the page; holds on `hold_frame`.
    void give_turn(std::uint64_t hold_frame);
    // The page's turn with no time to wait (a replay running behind or
    // fast): the picture, the browser's turn, the page's events.
    void take_turn();

    // A shared flight's replay: its pace (times the real one), and whether
    // it changed since the clock last asked.
    int replay_speed() const { return speed_; }
    bool take_speed_change() { return std::exchange(speed_changed_, false); }
    // Each presented frame: the replay ends after its last frame.
    void presented(std::uint64_t frame);
    // The flight so far, for a link.
    void offer_flight() const;

    std::optional<std::vector<std::string>> next_maps() const { return next_maps_; }
    // What the VGA shows now (after the run: text mode, a blank screen).
    void refresh();
    // Each presented frame, for a clip being recorded.
    void on_presented();
    // A clip being recorded ends, and the page offers it.
    void finish_recording();

private:
    void handle(const page::Input& event, Steady::time_point now);
    void save_picture(const char* path, int scale, const char* name);
    void toggle_recording();
    void take_maps();
    void set_visible(bool visible, Steady::time_point now);
    // While a shared flight replays, the page's keys would change its course.
    bool replaying() const { return replay_until_ != 0 && session_.tracker().frame() <= replay_until_; }
    void take_over();
    void set_speed(int speed);

    machine::Pc& pc_;
    Session& session_;
    const KeyScriptRecorder& keys_;
    // The page sends no repeats of its own: the keyboard repeats (Typematic).
    Keyboard keyboard_;
    PageInput input_{keyboard_};
    const Options& options_;
    std::uint64_t replay_until_;  // 0: the flight is the user's
    int speed_ = 1;
    bool speed_changed_ = false;
    std::uint64_t presented_ = 0;
    bool go_on_ = false;
    RealTimeTickClock* clock_ = nullptr;
    // The clock stopped or went on: the wait starts again with the tick due anew.
    bool clock_changed_ = false;
    std::optional<std::vector<std::string>> next_maps_;
    std::optional<GifRecorder> recording_;

    VgaMirror mirror_;
    std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(machine::kFrameBufferSize * 4);
};

void PageEvents::wait_until(Steady::time_point due) {
    refresh();  // the program waits: the frame it drew is complete
    for (;;) {
        keyboard_.deliver();
        const auto now = Steady::now();
        for (auto event = page::next_event(); event.kind != page::Event::none; event = page::next_event())
            handle(event, now);
        keyboard_.repeat(now);
        if (now >= due || speed_changed_ || std::exchange(clock_changed_, false)) return;
        // A second at most: a stopped clock's tick is never due.
        auto wake = std::min(due, now + std::chrono::seconds(1));
        if (const auto repeat = keyboard_.next_repeat()) wake = std::min(wake, *repeat);
        page::wait(std::chrono::duration<double, std::milli>(wake - now).count());
    }
}

void PageEvents::give_turn(std::uint64_t hold_frame) {
    refresh();
    const bool hold = hold_frame != 0 && session_.tracker().frame() == hold_frame;
    if (hold) page::held(hold_frame);
    go_on_ = !hold;
    do {
        page::wait(hold ? 50 : 0);
        for (auto event = page::next_event(); event.kind != page::Event::none; event = page::next_event()) {
            // Scripted keys only: the page's own presses would change the course.
            if (!is_input(event) || own_key(event)) handle(event, Steady::now());
        }
    } while (!go_on_);
}

void PageEvents::take_turn() {
    refresh();
    page::wait(0);
    keyboard_.deliver();
    const auto now = Steady::now();
    for (auto event = page::next_event(); event.kind != page::Event::none; event = page::next_event())
        handle(event, now);
    keyboard_.repeat(now);
}

// The replay's keys stop after the frame shown (the page's turn comes
// between frames), the keys they hold come up in the next, and from that
// next frame on the page's keys fly: the key script recorded is the one
// flight, replayed part and all.
void PageEvents::take_over() {
    if (!replaying()) return;
    const std::uint64_t frame = session_.tracker().frame();
    session_.end_script_after(frame);
    for (const std::uint8_t byte : keys_held_after(keys_.script(), frame)) pc_.press_byte(byte);
    replay_until_ = 0;
    set_speed(1);
    page::replaying(0, 1);
}

void PageEvents::set_speed(int speed) {
    if (speed == speed_) return;
    speed_ = speed;
    speed_changed_ = true;
}

void PageEvents::presented(std::uint64_t frame) {
    presented_ = frame;
    if (replay_until_ != 0 && frame == replay_until_) {
        replay_until_ = 0;
        set_speed(1);
        page::replaying(0, 1);
    }
}

void PageEvents::offer_flight() const {
    page::offer_flight(script_lines(flight_so_far(keys_.script(), presented_)), presented_);
}

void PageEvents::handle(const page::Input& event, Steady::time_point now) {
    switch (event.kind) {
    case page::Event::key_down:
        if (own_key(event)) {
            keyboard_.claim(event.argument);
            if (event.argument == SDL_SCANCODE_F2) page_view().toggle();
            else toggle_recording();
        } else if (!replaying()) {
            input_.key_down(event.holder, event.argument, now);
        }
        break;
    case page::Event::key_up: input_.key_up(event.holder, event.argument); break;
    case page::Event::release_all: input_.release_all(); break;
    case page::Event::pad_button:
        if (!replaying()) input_.pad_button(event.holder, event.argument, event.value, now);
        break;
    case page::Event::pad_axis:
        if (!replaying()) input_.pad_axis(event.holder, event.argument, event.value, now);
        break;
    case page::Event::pad_gone: input_.pad_gone(event.holder); break;
    case page::Event::visibility: set_visible(event.value != 0, now); break;
    case page::Event::screenshot: save_picture(kScreenshotPath, 1, "flyover.png"); break;
    case page::Event::picture_4x3: save_picture(kPicturePath, kPictureScale, "flyover-4x3.png"); break;
    case page::Event::key_script:
        page::offer_keys(keys_.text());
        offer_flight();
        break;
    case page::Event::take_over: take_over(); break;
    case page::Event::replay_speed:
        if (replaying() && event.argument >= 1 && event.argument <= kFastestReplay) {
            set_speed(event.argument);
            page::replaying(replay_until_, speed_);
        }
        break;
    case page::Event::maps: take_maps(); break;
    case page::Event::go_on: go_on_ = true; break;
    case page::Event::record: toggle_recording(); break;
    case page::Event::none: break;
    }
}

// What the VGA shows now, given to the page when it differs from the last.
// A page in the background stops the real clock, as a minimised window
// does: brought back, the flight goes on from where it was instead of
// racing through the ticks it missed. Its keys come up (the page no longer
// sees them). The virtual clock's course never depends on it.
void PageEvents::set_visible(bool visible, Steady::time_point now) {
    if (!visible) input_.release_all();
    if (!clock_ || clock_->paused() == !visible) return;
    if (visible) clock_->resume(now);
    else clock_->pause(now);
    clock_changed_ = true;
}

void PageEvents::refresh() {
    const auto change = mirror_.look(pc_);
    if (change == VgaMirror::Change::blank) {
        page_view().blank();
    } else if (change == VgaMirror::Change::picture) {
        expand_picture(mirror_.picture(), rgba_palette(mirror_.palette()), pixels_.data(), kPictureWidth * 4);
        page_view().picture(pixels_.data());
    }
}

// The picture shown, as a screenshot (scale 1) or as the 4:3 picture.
void PageEvents::save_picture(const char* path, int scale, const char* name) {
    const std::string failure = mirror_.write_png(path, scale);
    if (failure.empty()) page::offer_file(path, name);
    else page::notice(std::string(scale == 1 ? "cannot save a screenshot: " : "cannot save the picture: ") + failure);
}

// A clip of the frames as they are (320 x 200), compressed on this thread:
// the page has no others.
void PageEvents::toggle_recording() {
    if (recording_) return finish_recording();
    std::string error;
    recording_ = GifRecorder::open(kClipPath, 1, error, 0);
    if (recording_) page::recording(true);
    else page::notice("cannot record a clip: " + error);
}

void PageEvents::on_presented() {
    if (!recording_) return;
    recording_->on_frame(pc_);
    if (const std::string failure = recording_->failure(); !failure.empty()) {
        page::notice(failure + "; the recording stopped");
        recording_->abandon();
        recording_.reset();
        page::recording(false);
    }
}

void PageEvents::finish_recording() {
    if (!recording_) return;
    std::string error;
    if (recording_->finish(error)) page::offer_file(kClipPath, "flyover.gif");
    else page::notice(error);
    std::remove(kClipPath);  // the page has its copy; a long clip takes memory
    recording_.reset();
    page::recording(false);
}

// A good pair ends this run (Escape, as a user would) for one over it.
void PageEvents::take_maps() {
    if (auto maps = take_offered_maps(options_)) {
        next_maps_ = std::move(maps);
        keyboard_.press_escape_once();
    }
}

// Virtual time as in a headless run, with the page's turn every few
// milliseconds of work.
class PageVirtualClock final : public machine::Clock {
public:
    PageVirtualClock(PageEvents& front, std::uint64_t hold_frame) : front_(front), hold_frame_(hold_frame) {}
    std::uint64_t now() override { return ticks_; }
    void idle_until(std::uint64_t tick) override {
        if (tick > ticks_) ticks_ = tick;
        const double at = page::now_ms();
        if (at - last_turn_ >= kTurnEveryMs || hold_frame_ != 0) {
            front_.give_turn(hold_frame_);
            last_turn_ = page::now_ms();
        }
    }

private:
    static constexpr double kTurnEveryMs = 30;
    PageEvents& front_;
    std::uint64_t hold_frame_;
    std::uint64_t ticks_ = 0;
    double last_turn_ = 0;
};

// A shared flight's clock: ticks counted as the program waits for them and
// due at the real pace times the replay's speed, so that a fast-forward
// flies the frames a headless run flies, only sooner. The page gets its
// turn at least once an animation frame; behind by more than a quarter of
// a second, the clock goes on from now rather than race to catch up.
class ReplayClock final : public machine::Clock {
public:
    explicit ReplayClock(PageEvents& front) : front_(front) {}
    std::uint64_t now() override { return ticks_; }
    void idle_until(std::uint64_t tick) override;

private:
    static constexpr auto kTurnEvery = std::chrono::milliseconds(16);
    static constexpr auto kMostBehind = std::chrono::milliseconds(250);
    Steady::time_point due(std::uint64_t tick) const {
        const double seconds = double(tick - anchor_tick_) / (machine::kTickHz * speed_);
        return anchor_ + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    }
    void anchor(Steady::time_point at) {
        anchor_ = at;
        anchor_tick_ = ticks_;
        speed_ = front_.replay_speed();
    }

    PageEvents& front_;
    std::uint64_t ticks_ = 0;
    std::uint64_t anchor_tick_ = 0;
    int speed_ = 1;
    Steady::time_point anchor_ = Steady::now();
    Steady::time_point last_turn_ = anchor_;
};

void ReplayClock::idle_until(std::uint64_t tick) {
    if (tick <= ticks_) return;
    for (;;) {
        if (front_.take_speed_change()) anchor(Steady::now());
        const auto now = Steady::now();
        const auto at = due(tick);
        if (now >= at) {
            if (now - at > kMostBehind) anchor(now);
            if (now - last_turn_ >= kTurnEvery) {
                front_.take_turn();
                last_turn_ = Steady::now();
            }
            break;
        }
        front_.wait_until(at);
        last_turn_ = Steady::now();
    }
    ticks_ = tick;
}

// The web front-end: wall time or the page's virtual time, keys from the
// page, the page's canvas for the display.
class WebFrontEnd final : public FrontEnd {
public:
    explicit WebFrontEnd(const Options& options) : options_(options) {}

    bool open(machine::Pc& pc, Session& session, const KeyScriptRecorder* keys, std::string&) override {
        events_.emplace(pc, session, *keys, options_);
        keys_ = keys;
        pc_ = &pc;
        page_view().start_run();
        if (options_.virtual_clock) clock_ = &virtual_clock_.emplace(*events_, options_.hold_frame);
        else if (options_.replay_until != 0) clock_ = &replay_clock_.emplace(*events_);
        else {
            clock_ = &real_clock_.emplace([this](Steady::time_point due) { events_->wait_until(due); });
            events_->set_clock(&*real_clock_);
        }
        if (options_.replay_until != 0) {
            // A link's keys fly to its last frame and the frame after (where its held keys come up).
            session.end_script_after(options_.replay_until + 1);
            page::replaying(options_.replay_until, 1);
        }
        return true;
    }
    machine::Clock* clock() override { return clock_; }
    void presented(std::uint64_t frame) override {
        events_->on_presented();
        page_view().on_frame(*pc_, page::now_ms());
        view_state view;
        Read_View_State(&view);
        page::presented(frame, view.ang_y, view.autopilot_on);
        events_->presented(frame);
    }
    bool finish(bool) override {
        events_->refresh();  // after the run: text mode, a blank screen
        events_->finish_recording();
        page::offer_keys(keys_->text());
        events_->offer_flight();
        return true;
    }
    std::optional<std::vector<std::string>> next_maps() const { return events_ ? events_->next_maps() : std::nullopt; }

private:
    const Options& options_;
    const KeyScriptRecorder* keys_ = nullptr;
    const machine::Pc* pc_ = nullptr;
    std::optional<PageEvents> events_;
    std::optional<RealTimeTickClock> real_clock_;
    std::optional<PageVirtualClock> virtual_clock_;
    std::optional<ReplayClock> replay_clock_;
    machine::Clock* clock_ = nullptr;
};

}  // namespace

// A new pair of maps is judged as the window and the command line judge
// one: each file goes through the loader's own checks (a file it would not
// fly is named with its reason, and nothing changes); a pair dropped
// together is put in order by its palettes, a pair chosen one by one flies
// as given, said so when it looks swapped.
std::optional<std::vector<std::string>> take_offered_maps(const Options& options) {
    const std::array<std::string, 2> names = {page::offered_map(0), page::offered_map(1)};
    for (const std::string& name : names) {
        // Every run reads the key script again: a map must not replace it.
        if (name == options.session.keys_path) {
            page::notice(name + ": the page keeps its key script under this name; rename the map file");
            return std::nullopt;
        }
    }
    const DropPair pair = choose_drop_pair({kOfferFolder + names[0], kOfferFolder + names[1]});
    if (!pair.problem.empty()) {
        page::notice(pair.problem);
        return std::nullopt;
    }
    const bool reorder = page::offered_maps_dropped() && pair.maps[0] != kOfferFolder + names[0];
    const std::vector<std::string> flown =
        reorder ? std::vector<std::string>{names[1], names[0]} : std::vector<std::string>(names.begin(), names.end());
    for (const std::string& name : flown) std::rename((kOfferFolder + name).c_str(), name.c_str());
    page::maps_taken(flown[0], flown[1], swapped_pair_warning(flown[0], flown[1]));
    return flown;
}

RunEnd run_page(const Options& options, const std::vector<std::string>& map_names) {
    RunOptions run;
    run.session = options.session;
    if (!options.virtual_clock) run.session.start_tick = ticks_since_local_midnight();
    run.default_length = options.virtual_clock;
    run.record_keys = true;
    run.catch_stop_signals = false;  // a page has none
    WebFrontEnd front(options);
    RunEnd end;
    end.status = run_session(run, front, map_names);
    if (const auto maps = front.next_maps()) {
        end.next_maps = *maps;
        end.maps_changed = true;
    }
    return end;
}

}  // namespace web
