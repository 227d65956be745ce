#include "host/web.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "frame/game.h"
#include "host/headless.h"
#include "host/key_recorder.h"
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
EM_JS(void, page_presented, (double frame, int heading, int autopilot), {
    Module.page.presented(frame, heading, autopilot);
});
EM_JS(void, page_held, (double frame), { Module.page.held(frame); });
EM_JS(void, page_notice, (const char* text), { Module.page.notice(UTF8ToString(text)); });
EM_JS(void, page_offer_file, (const char* path, const char* name), {
    Module.page.offerFile(UTF8ToString(path), UTF8ToString(name));
});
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
    key_down = 1,   // argument: the key's USB usage (an SDL scancode)
    key_up = 2,
    release_all = 3,  // the page lost the keyboard: every held key comes up
    screenshot = 4,
    key_script = 5,
    maps = 6,       // page_offered_map names a new pair
    go_on = 7,      // leave a held frame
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

std::string take_offered_map(int which) {
    char* text = page_offered_map(which);
    std::string name = text;
    std::free(text);
    return name;
}

class FrontEnd {
public:
    FrontEnd(machine::Pc& pc, const Session& session, KeyRecorder& recorder)
        : pc_(pc), session_(session), recorder_(recorder) {}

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
    KeyRecorder& recorder_;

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

void FrontEnd::wait_until(Steady::time_point due) {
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

void FrontEnd::give_turn(std::uint64_t hold_frame) {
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

void FrontEnd::handle(PageEvent kind, int argument, Steady::time_point now) {
    switch (kind) {
    case PageEvent::key_down: key_down(argument, now); break;
    case PageEvent::key_up: key_up(argument); break;
    case PageEvent::release_all: release_all(); break;
    case PageEvent::screenshot: save_screenshot(); break;
    case PageEvent::key_script: page_offer_keys(recorder_.text().c_str()); break;
    case PageEvent::maps: take_maps(); break;
    case PageEvent::go_on: go_on_ = true; break;
    case PageEvent::none: break;
    }
}

bool known(int usage) { return usage > 0 && usage < SDL_NUM_SCANCODES; }

// The page sends no repeats of its own: the keyboard repeats (Typematic).
void FrontEnd::key_down(int usage, Steady::time_point now) {
    if (!known(usage) || down_[usage]) return;
    const auto key = pc_key(static_cast<SDL_Scancode>(usage));
    if (!key) return;
    down_[usage] = true;
    feed(key->make);
    typematic_.press(usage, key->repeats, now);
    repeating_make_ = key->make;
}

void FrontEnd::key_up(int usage) {
    if (!known(usage) || !down_[usage]) return;
    down_[usage] = false;
    if (const auto key = pc_key(static_cast<SDL_Scancode>(usage))) feed(key->release);
    typematic_.release(usage);
}

void FrontEnd::release_all() {
    for (int usage = 0; usage < SDL_NUM_SCANCODES; ++usage) key_up(usage);
}

void FrontEnd::feed(const ScanBytes& bytes) {
    port_queue_.push(bytes);
    deliver_keys();
}

// As in the window: the first frame to look at the keys is the one after
// the frame begun last, and a quick tap's release waits until a frame has
// seen the press.
void FrontEnd::deliver_keys() { release_to_port(port_queue_, pc_, session_.tracker().frame(), &recorder_); }

// What the VGA shows now, given to the page when it differs from the last.
void FrontEnd::refresh() {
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

void FrontEnd::save_screenshot() {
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

// A new pair of maps goes through the loader's own checks first: a file it
// would not fly is named with the loader's reason, and the flight goes on.
// A good pair ends this run (Escape, as a user would) for one over it.
void FrontEnd::take_maps() {
    const std::array<std::string, 2> names = {take_offered_map(0), take_offered_map(1)};
    for (const std::string& name : names) {
        char reason[256];
        if (!Check_Map_File((kOfferFolder + name).c_str(), reason, sizeof reason)) {
            page_notice((name + ": " + reason).c_str());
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
    PageVirtualClock(FrontEnd& front, std::uint64_t hold_frame) : front_(front), hold_frame_(hold_frame) {}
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
    FrontEnd& front_;
    std::uint64_t hold_frame_;
    std::uint64_t ticks_ = 0;
    double last_turn_ = 0;
};

}  // namespace

WebRunEnd run_web(const WebOptions& options, const std::vector<std::string>& map_names) {
    machine::Pc& pc = machine::the_pc();
    SessionOptions session_options = options.session;
    if (!options.virtual_clock) session_options.start_tick = ticks_since_local_midnight();
    pc.reset(session_options.start_tick);

    WebRunEnd end;
    std::string error;
    auto session = Session::open(session_options, pc, error);
    if (!session) {
        std::fprintf(stderr, "flyover: %s\n", error.c_str());
        end.status = 1;
        return end;
    }
    if (options.virtual_clock && !session_options.frames)
        session->end_after(std::max(kDefaultHeadlessFrames, session->last_script_frame()));
    KeyRecorder recorder;
    session->set_fed_hook([&recorder](std::uint64_t frame, std::uint8_t byte) { recorder.add(frame, byte); });
    session->set_presented_hook([](std::uint64_t frame) {
        page_presented(static_cast<double>(frame), view_ang_y, autopilot_on);
    });

    FrontEnd front(pc, *session, recorder);
    WindowClock real_clock([&front](Steady::time_point due) { front.wait_until(due); });
    PageVirtualClock virtual_clock(front, options.hold_frame);
    pc.set_clock(options.virtual_clock ? static_cast<machine::Clock*>(&virtual_clock) : &real_clock);
    pc.set_observer(session.get());
    end.status = run_program(map_names);
    pc.set_observer(nullptr);
    pc.set_clock(nullptr);
    front.refresh();

    if (!session->finish(error)) {
        std::fprintf(stderr, "flyover: %s\n", error.c_str());
        end.status = 1;
    }
    page_offer_keys(recorder.text().c_str());
    if (const auto maps = front.next_maps()) {
        end.next_maps = *maps;
        end.maps_changed = true;
    }
    return end;
}

}  // namespace host
