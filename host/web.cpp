#include "host/web.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "frame/game.h"
#include "host/run.h"
#include "host/key_script_recorder.h"
#include "host/keymap.h"
#include "host/scanout.h"
#include "host/tap_queue.h"
#include "host/typematic.h"
#include "host/window_clock.h"
#include "maps/bitmap.h"

// The page's side of the front-end (web/page.js keeps `Module.page`).
EM_JS(void, page_show, (const std::uint8_t* rgba), { Module.page.show(HEAPU8.subarray(rgba, rgba + 256000)); });
EM_JS(void, page_show_blank, (), { Module.page.showBlank(); });
// Returns after `ms` milliseconds, or earlier when the page has an event.
EM_ASYNC_JS(void, page_wait, (double ms), { await Module.page.wait(ms); });
// The next event from the page: its kind (0: none) and argument.
EM_JS(int, page_next_event, (int* argument), {
    const event = Module.page.events.shift();
    if (!event) return 0;
    HEAP32[argument >> 2] = event[1] | 0;
    return event[0];
});
EM_JS(void, page_presented, (double frame, int heading, int autopilot),
      { Module.page.presented(frame, heading, autopilot); });
EM_JS(void, page_held, (double frame), { Module.page.held(frame); });
EM_JS(void, page_notice, (const char* text), { Module.page.notice(UTF8ToString(text)); });
EM_JS(void, page_offer_file, (const char* path, const char* name),
      { Module.page.offerFile(UTF8ToString(path), UTF8ToString(name)); });
EM_JS(void, page_offer_keys, (const char* text), { Module.page.offerKeys(UTF8ToString(text)); });
// The name of the offered height (0) or colour (1) map, in the offer folder.
EM_JS(char*, page_offered_map, (int which), {
    const name = Module.page.offeredMaps[which] || "";
    const size = lengthBytesUTF8(name) + 1;
    const text = _malloc(size);
    stringToUTF8(name, text, size);
    return text;
});

namespace host {

namespace {

// The kinds of event the page sends (web/page.js has the same list).
enum class PageEvent : int {
    none = 0,
    key_down = 1,  // argument: the key's USB usage (an SDL scancode)
    key_up = 2,
    release_all = 3,  // the page lost the keyboard: every held key comes up
    screenshot = 4,
    key_script = 5,
    maps = 6,   // page_offered_map names a new pair
    go_on = 7,  // leave a held frame
};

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

std::string offered_map_name(int which) {
    char* text = page_offered_map(which);
    std::string name = text;
    std::free(text);
    return name;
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
    void handle(PageEvent kind, int argument, Steady::time_point now);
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
        while (const int kind = page_next_event(&argument)) handle(static_cast<PageEvent>(kind), argument, now);
        if (typematic_.take(now)) feed(repeating_make_);
        if (now >= due) return;
        auto wake = due;
        if (const auto repeat = typematic_.next_due()) wake = std::min(wake, *repeat);
        page_wait(std::chrono::duration<double, std::milli>(wake - now).count());
    }
}

void PageEvents::give_turn(std::uint64_t hold_frame) {
    refresh();
    const bool hold = hold_frame != 0 && session_.tracker().frame() == hold_frame;
    if (hold) page_held(static_cast<double>(hold_frame));
    go_on_ = !hold;
    do {
        page_wait(hold ? 50 : 0);
        int argument = 0;
        while (const int kind = page_next_event(&argument)) {
            const auto event = static_cast<PageEvent>(kind);
            // Scripted keys only: the page's own presses would change the course.
            if (event != PageEvent::key_down && event != PageEvent::key_up) handle(event, argument, Steady::now());
        }
    } while (!go_on_);
}

void PageEvents::handle(PageEvent kind, int argument, Steady::time_point now) {
    switch (kind) {
    case PageEvent::key_down: key_down(argument, now); break;
    case PageEvent::key_up: key_up(argument); break;
    case PageEvent::release_all: release_all(); break;
    case PageEvent::screenshot: save_screenshot(); break;
    case PageEvent::key_script: page_offer_keys(keys_.text().c_str()); break;
    case PageEvent::maps: take_maps(); break;
    case PageEvent::go_on: go_on_ = true; break;
    case PageEvent::none: break;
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
        if (showing_picture_) page_show_blank();
        showing_picture_ = false;
        return;
    }
    const std::uint8_t* vga = pc_.frame_buffer();
    if (showing_picture_ && pc_.dac() == shown_dac_ && std::memcmp(vga, shown_.data(), shown_.size()) == 0) return;
    std::memcpy(shown_.data(), vga, shown_.size());
    shown_dac_ = pc_.dac();
    showing_picture_ = true;
    expand_picture(shown_, rgba_palette(displayed_palette(shown_dac_)), pixels_.data(), kPictureWidth * 4);
    page_show(pixels_.data());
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
    if (failure.empty()) page_offer_file(kScreenshotPath, "flyover.png");
    else page_notice(("cannot save a screenshot: " + failure).c_str());
}

// A good pair ends this run (Escape, as a user would) for one over it.
void PageEvents::take_maps() {
    if (auto maps = take_offered_maps()) {
        next_maps_ = std::move(maps);
        feed(ScanBytes{kEscapeMake});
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
        const double at = emscripten_get_now();
        if (at - last_turn_ >= kTurnEveryMs || hold_frame_ != 0) {
            front_.give_turn(hold_frame_);
            last_turn_ = emscripten_get_now();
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
    explicit WebFrontEnd(const WebOptions& options) : options_(options) {}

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
        page_presented(static_cast<double>(frame), view.ang_y, view.autopilot_on);
    }
    bool finish(bool) override {
        events_->refresh();  // after the run: text mode, a blank screen
        page_offer_keys(keys_->text().c_str());
        return true;
    }
    std::optional<std::vector<std::string>> next_maps() const { return events_ ? events_->next_maps() : std::nullopt; }

private:
    const WebOptions& options_;
    KeyScriptRecorder* keys_ = nullptr;
    std::optional<PageEvents> events_;
    std::optional<WindowClock> real_clock_;
    std::optional<PageVirtualClock> virtual_clock_;
    machine::Clock* clock_ = nullptr;
};

}  // namespace

// A new pair of maps goes through the loader's own checks first: a file it
// would not fly is named with the loader's reason, and nothing changes.
std::optional<std::vector<std::string>> take_offered_maps() {
    const std::array<std::string, 2> names = {offered_map_name(0), offered_map_name(1)};
    for (const std::string& name : names) {
        char reason[256];
        if (!Check_Map_File((kOfferFolder + name).c_str(), reason, sizeof reason)) {
            page_notice((name + ": " + reason).c_str());
            return std::nullopt;
        }
    }
    for (const std::string& name : names) std::rename((kOfferFolder + name).c_str(), name.c_str());
    return std::vector<std::string>(names.begin(), names.end());
}

WebRunEnd run_web(const WebOptions& options, const std::vector<std::string>& map_names) {
    RunOptions run;
    run.session = options.session;
    if (!options.virtual_clock) run.session.start_tick = ticks_since_local_midnight();
    run.default_length = options.virtual_clock;
    run.record_keys = true;
    run.catch_stop_signals = false;  // a page has none
    WebFrontEnd front(options);
    WebRunEnd end;
    end.status = run_session(run, front, map_names);
    if (const auto maps = front.next_maps()) {
        end.next_maps = *maps;
        end.maps_changed = true;
    }
    return end;
}

}  // namespace host
