#include "web/front/front_end.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "frame/game.h"
#include "host/key_script_recorder.h"
#include "host/keymap.h"
#include "host/run.h"
#include "host/scanout.h"
#include "host/tap_queue.h"
#include "host/typematic.h"
#include "host/window_clock.h"
#include "maps/bitmap.h"
#include "web/front/page.h"

namespace web {

using namespace host;

namespace {

constexpr const char* kOfferFolder = "/offered/";
constexpr const char* kScreenshotPath = "/flyover-screenshot.png";

using Steady = std::chrono::steady_clock;

// Page pixels: R, G, B, A in memory, so 0xAABBGGRR as a little-endian word.
ArgbPalette rgba_palette(const media::Palette& palette) {
    ArgbPalette out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = 0xFF000000u | (std::uint32_t{palette[i].blue} << 16) | (std::uint32_t{palette[i].green} << 8) |
                 palette[i].red;
    return out;
}

class PageEvents {
public:
    PageEvents(machine::Pc& pc, const Session& session, KeyScriptRecorder& keys)
        : pc_(pc), session_(session), keys_(keys) {}

    // The real clock's wait: page events, key repeat and the picture until `due`.
    void wait_until(Steady::time_point due);
    // The virtual clock's turn for the page; holds on `hold_frame`.
    void give_turn(std::uint64_t hold_frame);

    std::optional<std::vector<std::string>> next_maps() const { return next_maps_; }
    // What the VGA shows now (after the run: text mode, a blank screen).
    void refresh();

private:
    void handle(page::Event kind, int argument, Steady::time_point now);
    void key_down(int usage, Steady::time_point now);
    void key_up(int usage);
    void release_all();
    void feed(const ScanBytes& bytes);
    void deliver_keys();
    void save_screenshot();
    void take_maps();

    machine::Pc& pc_;
    const Session& session_;
    KeyScriptRecorder& keys_;

    Typematic typematic_;
    ScanBytes repeating_make_;
    TapQueue port_queue_;
    std::array<bool, SDL_NUM_SCANCODES> down_{};
    bool go_on_ = false;
    std::optional<std::vector<std::string>> next_maps_;

    std::vector<std::uint8_t> shown_ = std::vector<std::uint8_t>(machine::kFrameBufferSize);
    machine::DacPalette shown_dac_{};
    bool showing_picture_ = false;
    std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(machine::kFrameBufferSize * 4);
};

void PageEvents::wait_until(Steady::time_point due) {
    refresh();  // the program waits: the frame it drew is complete
    for (;;) {
        deliver_keys();
        const auto now = Steady::now();
        int argument = 0;
        for (auto kind = page::next_event(argument); kind != page::Event::none; kind = page::next_event(argument))
            handle(kind, argument, now);
        if (typematic_.take(now)) feed(repeating_make_);
        if (now >= due) return;
        auto wake = due;
        if (const auto repeat = typematic_.next_due()) wake = std::min(wake, *repeat);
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
        int argument = 0;
        for (auto event = page::next_event(argument); event != page::Event::none; event = page::next_event(argument)) {
            // Scripted keys only: the page's own presses would change the course.
            if (event != page::Event::key_down && event != page::Event::key_up) handle(event, argument, Steady::now());
        }
    } while (!go_on_);
}

void PageEvents::handle(page::Event kind, int argument, Steady::time_point now) {
    switch (kind) {
    case page::Event::key_down: key_down(argument, now); break;
    case page::Event::key_up: key_up(argument); break;
    case page::Event::release_all: release_all(); break;
    case page::Event::screenshot: save_screenshot(); break;
    case page::Event::key_script: page::offer_keys(keys_.text()); break;
    case page::Event::maps: take_maps(); break;
    case page::Event::go_on: go_on_ = true; break;
    case page::Event::none: break;
    }
}

bool known(int usage) { return usage > 0 && usage < SDL_NUM_SCANCODES; }

// The page sends no repeats of its own: the keyboard repeats (Typematic).
void PageEvents::key_down(int usage, Steady::time_point now) {
    if (!known(usage) || down_[usage]) return;
    const auto key = pc_key(static_cast<SDL_Scancode>(usage));
    if (!key) return;
    down_[usage] = true;
    feed(key->make);
    typematic_.press(usage, key->repeats, now);
    repeating_make_ = key->make;
}

void PageEvents::key_up(int usage) {
    if (!known(usage) || !down_[usage]) return;
    down_[usage] = false;
    if (const auto key = pc_key(static_cast<SDL_Scancode>(usage))) feed(key->release);
    typematic_.release(usage);
}

void PageEvents::release_all() {
    for (int usage = 0; usage < SDL_NUM_SCANCODES; ++usage) key_up(usage);
}

void PageEvents::feed(const ScanBytes& bytes) {
    port_queue_.push(bytes);
    deliver_keys();
}

// As in the window: the first frame to look at the keys is the one after
// the frame begun last, and a quick tap's release waits until a frame has
// seen the press.
void PageEvents::deliver_keys() { release_to_port(port_queue_, pc_, session_.tracker().frame(), &keys_); }

// What the VGA shows now, given to the page when it differs from the last.
void PageEvents::refresh() {
    if (pc_.video_mode() != machine::VideoMode::graphics) {
        if (showing_picture_) page::show_blank();
        showing_picture_ = false;
        return;
    }
    const std::uint8_t* vga = pc_.frame_buffer();
    if (showing_picture_ && pc_.dac() == shown_dac_ && std::memcmp(vga, shown_.data(), shown_.size()) == 0) return;
    std::memcpy(shown_.data(), vga, shown_.size());
    shown_dac_ = pc_.dac();
    showing_picture_ = true;
    expand_picture(shown_, rgba_palette(displayed_palette(shown_dac_)), pixels_.data(), kPictureWidth * 4);
    page::show(pixels_.data());
}

void PageEvents::save_screenshot() {
    media::Palette palette{};
    std::vector<std::uint8_t> blank(machine::kFrameBufferSize, 0);
    std::span<const std::uint8_t> pixels = blank;
    if (showing_picture_) {
        palette = displayed_palette(shown_dac_);
        pixels = shown_;
    }
    const media::IndexedImage image{kPictureWidth, kPictureHeight, pixels, &palette};
    const std::string failure = media::write_indexed_png(kScreenshotPath, image);
    if (failure.empty()) page::offer_file(kScreenshotPath, "flyover.png");
    else page::notice("cannot save a screenshot: " + failure);
}

// A new pair of maps goes through the loader's own checks first: a file it
// would not fly is named with the loader's reason, and the flight goes on.
// A good pair ends this run (Escape, as a user would) for one over it.
void PageEvents::take_maps() {
    const std::array<std::string, 2> names = {page::offered_map(0), page::offered_map(1)};
    for (const std::string& name : names) {
        char reason[256];
        if (!Check_Map_File((kOfferFolder + name).c_str(), reason, sizeof reason)) {
            page::notice(name + ": " + reason);
            return;
        }
    }
    for (const std::string& name : names) std::rename((kOfferFolder + name).c_str(), name.c_str());
    next_maps_ = std::vector<std::string>(names.begin(), names.end());
    feed(ScanBytes{kEscapeMake});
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

// The web front-end: wall time or the page's virtual time, keys from the
// page, the page's canvas for the display.
class WebFrontEnd final : public FrontEnd {
public:
    explicit WebFrontEnd(const Options& options) : options_(options) {}

    bool open(machine::Pc& pc, Session& session, KeyScriptRecorder* keys, std::string&) override {
        events_.emplace(pc, session, *keys);
        keys_ = keys;
        if (options_.virtual_clock) clock_ = &virtual_clock_.emplace(*events_, options_.hold_frame);
        else clock_ = &real_clock_.emplace([this](Steady::time_point due) { events_->wait_until(due); });
        return true;
    }
    machine::Clock* clock() override { return clock_; }
    void presented(std::uint64_t frame) override {
        view_state view;
        Read_View_State(&view);
        page::presented(frame, view.ang_y, view.autopilot_on);
    }
    bool finish(bool) override {
        events_->refresh();  // after the run: text mode, a blank screen
        page::offer_keys(keys_->text());
        return true;
    }
    std::optional<std::vector<std::string>> next_maps() const { return events_ ? events_->next_maps() : std::nullopt; }

private:
    const Options& options_;
    KeyScriptRecorder* keys_ = nullptr;
    std::optional<PageEvents> events_;
    std::optional<WindowClock> real_clock_;
    std::optional<PageVirtualClock> virtual_clock_;
    machine::Clock* clock_ = nullptr;
};

}  // namespace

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
