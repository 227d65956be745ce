#include "host/window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "host/gamepad.h"
#include "host/key_recorder.h"
#include "host/keymap.h"
#include "host/pointer.h"
#include "host/recorder.h"
#include "host/stop_signals.h"
#include "host/tap_queue.h"
#include "host/typematic.h"
#include "host/window_clock.h"
#include "host/window_icon.h"
#include "media/image_input.h"
#include "media/png.h"

namespace host {

namespace {

using Steady = std::chrono::steady_clock;

// The installed desktop entry is kAppId.desktop.
constexpr const char* kAppId = "org.flyover.Flyover";

struct SdlDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter>;

// SDL's video subsystem for the lifetime of the object.
class SdlVideo {
public:
    SdlVideo() = default;
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    ~SdlVideo() {
        if (started_) SDL_Quit();
    }
    bool start(std::string& error) {
        // SIGINT and SIGTERM are ours (StopSignals), not turned into SDL_QUIT.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        // The window's class (X11) and app id (Wayland) name the desktop
        // entry, so that docks and task bars show its icon and name.
        setenv("SDL_VIDEO_X11_WMCLASS", kAppId, 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", kAppId, 0);
        if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, display_drivers().c_str());
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        started_ = true;
        return true;
    }

private:
    // The drivers that show a window on a screen. SDL would fall back to
    // drawing off screen, which is no window at all; it stays available
    // through SDL_VIDEODRIVER for whoever asks for it by name.
    static std::string display_drivers() {
        const bool wayland_possible = std::getenv("WAYLAND_DISPLAY") || std::getenv("XDG_RUNTIME_DIR");
        std::string list;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            const std::string name = SDL_GetVideoDriver(i);
            if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
            if (name == "wayland" && !wayland_possible) continue;  // it could only fail, noisily
            if (!list.empty()) list += ',';
            list += name;
        }
        return list;
    }

    bool started_ = false;
};

// Whether the renderer draws with a GL that runs on the CPU (Mesa's
// llvmpipe and friends, as under Xvfb): then scaling on the GPU is the
// slowest way to do it.
bool gl_runs_on_cpu(const SDL_RendererInfo& info) {
    const std::string_view name = info.name ? info.name : "";
    if (name.substr(0, 6) != "opengl") return false;
    using GetString = const GLubyte*(APIENTRY*)(GLenum);
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get_string) return false;
    const auto* renderer = reinterpret_cast<const char*>(get_string(GL_RENDERER));
    if (!renderer) return false;
    const std::string_view text = renderer;
    for (const std::string_view soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
        if (text.find(soft) != std::string_view::npos) return true;
    }
    return false;
}

// The program's icon on the window's title bar and in the task bar.
void set_window_icon(SDL_Window* window) {
    media::Image icon;
    if (!media::decode_image("icon", window_icon_png(), icon).empty() || icon.bits() != 8) return;
    std::vector<std::uint8_t> rgba = media::opaque_rgba(icon);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), icon.width, icon.height, 32,
                                                              icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// The window and what it shows. With a GPU: the 320 x 200 picture in a
// streaming texture, repeated a whole number of times into a target texture
// (nearest neighbour), and that filtered linearly into the letterbox. With
// none: the same scaling done by a Scaler straight into the window's
// framebuffer.
class Display {
public:
    bool open(const WindowOptions& options, std::string& error);

    // The scan-out: a new picture, or the blank screen of text mode.
    void show(std::span<const std::uint8_t> indices, const media::Palette& palette);
    void show_blank();
    // The last picture again (after an expose, a resize, a lost target).
    void redraw() { draw(); }
    void reset_textures();
    void toggle_fullscreen();
    bool fullscreen() const { return (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

private:
    bool choose_backend(std::string& error);
    void draw();
    void draw_on_gpu();
    void draw_on_cpu();

    SdlVideo video_;
    WindowPtr window_;
    RendererPtr renderer_;  // none when the CPU draws
    Size texture_limit_{};
    Aspect aspect_ = Aspect::crt;

    std::vector<std::uint8_t> indices_ = std::vector<std::uint8_t>(machine::kFrameBufferSize);
    ArgbPalette palette_{};
    bool blank_ = true;
    bool fresh_ = false;  // a picture not yet in the textures

    TexturePtr picture_;  // GPU: 320 x 200
    TexturePtr scaled_;   // GPU: pre-scaled
    Size scaled_size_{};
    Scaler scaler_;       // CPU
};

bool Display::open(const WindowOptions& options, std::string& error) {
    if (!video_.start(error)) return false;
    aspect_ = options.aspect;
    const Size shape = picture_shape(aspect_);
    int scale = 2;
    if (options.scale) {
        scale = *options.scale;
    } else if (SDL_Rect usable; SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        scale = default_scale(aspect_, {usable.w, usable.h});
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_.reset(SDL_CreateWindow("flyover", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   shape.width * scale, shape.height * scale, flags));
    if (!window_) {
        error = SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_.get(), shape.width / 2, shape.height / 2);
    set_window_icon(window_.get());
    if (!choose_backend(error)) return false;
    SDL_StopTextInput();  // scan codes only: no input method in the way
    draw();
    return true;
}

// A GPU renderer with render targets when there is one (or the renderer
// that SDL_RENDER_DRIVER names); otherwise the window system's own
// framebuffer. No vsync: the refreshes keep their own time, and a present
// never blocks the program's clock.
bool Display::choose_backend(std::string& error) {
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_TARGETTEXTURE));
    if (renderer_) {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_.get(), &info);
        const bool chosen = std::getenv("SDL_RENDER_DRIVER") != nullptr;
        const bool gpu = chosen || ((info.flags & SDL_RENDERER_ACCELERATED) != 0 && !gl_runs_on_cpu(info));
        texture_limit_ = {info.max_texture_width > 0 ? info.max_texture_width : 16384,
                          info.max_texture_height > 0 ? info.max_texture_height : 16384};
        if (gpu) {
            reset_textures();
            if (picture_) return true;
        }
        renderer_.reset();
    }
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!SDL_GetWindowSurface(window_.get())) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

void Display::reset_textures() {
    fresh_ = true;
    if (!renderer_) return;
    scaled_.reset();
    scaled_size_ = {};
    picture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     kPictureWidth, kPictureHeight));
    if (picture_) {
        SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(picture_.get(), SDL_BLENDMODE_NONE);
    }
}

void Display::show(std::span<const std::uint8_t> indices, const media::Palette& palette) {
    std::memcpy(indices_.data(), indices.data(), indices_.size());
    palette_ = argb_palette(palette);
    blank_ = false;
    fresh_ = true;
    draw();
}

void Display::show_blank() {
    blank_ = true;
    draw();
}

void Display::draw() {
    if (renderer_) draw_on_gpu();
    else draw_on_cpu();
}

void Display::draw_on_gpu() {
    SDL_Renderer* r = renderer_.get();
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(r, &width, &height);  // pixels, also on HiDPI screens
    const Rect box = letterbox(aspect_, {width, height});
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    if (!blank_ && box.width > 0 && picture_) {
        void* pixels = nullptr;
        int pitch = 0;
        if (fresh_ && SDL_LockTexture(picture_.get(), nullptr, &pixels, &pitch) == 0) {
            expand_picture(indices_, palette_, static_cast<std::uint8_t*>(pixels), pitch);
            SDL_UnlockTexture(picture_.get());
            fresh_ = false;
        }
        const Size wanted = prescale(box, texture_limit_);
        if (!scaled_ || scaled_size_ != wanted) {
            scaled_.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, wanted.width,
                                            wanted.height));
            scaled_size_ = scaled_ ? wanted : Size{};
            if (scaled_) {
                SDL_SetTextureScaleMode(scaled_.get(), SDL_ScaleModeLinear);
                SDL_SetTextureBlendMode(scaled_.get(), SDL_BLENDMODE_NONE);
            }
        }
        const SDL_Rect dest{box.x, box.y, box.width, box.height};
        if (scaled_ && SDL_SetRenderTarget(r, scaled_.get()) == 0) {
            SDL_RenderCopy(r, picture_.get(), nullptr, nullptr);
            SDL_SetRenderTarget(r, nullptr);
            SDL_RenderCopy(r, scaled_.get(), nullptr, &dest);
        } else {
            SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeLinear);  // the best left
            SDL_RenderCopy(r, picture_.get(), nullptr, &dest);
            SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeNearest);
        }
    }
    SDL_RenderPresent(r);
}

// The surface is the window's framebuffer, in pixels; a new one after a
// resize. The Scaler writes 0xAARRGGBB, which is the surface's own layout
// on every common desktop; any other goes through a converting blit.
void Display::draw_on_cpu() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
    if (!surface) return;
    const Rect box = letterbox(aspect_, {surface->w, surface->h});
    const Size size{box.width, box.height};
    if (scaler_.output() != size) scaler_.configure(size, prescale(box, {1 << 20, 1 << 20}));
    if (blank_ || box != Rect{0, 0, surface->w, surface->h}) SDL_FillRect(surface, nullptr, 0);
    if (!blank_ && box.width > 0) {
        const Uint32 format = surface->format->format;
        if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
            if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
            auto* pixels = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(box.y) * surface->pitch +
                           static_cast<std::ptrdiff_t>(box.x) * 4;
            scaler_.scale(indices_, palette_, pixels, surface->pitch);
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        } else if (SDL_Surface* argb = SDL_CreateRGBSurfaceWithFormat(0, box.width, box.height, 32,
                                                                      SDL_PIXELFORMAT_ARGB8888)) {
            scaler_.scale(indices_, palette_, static_cast<std::uint8_t*>(argb->pixels), argb->pitch);
            SDL_Rect dest{box.x, box.y, box.width, box.height};
            SDL_BlitSurface(argb, nullptr, surface, &dest);
            SDL_FreeSurface(argb);
        }
        fresh_ = false;
    }
    SDL_UpdateWindowSurface(window_.get());
}

void Display::toggle_fullscreen() {
    SDL_SetWindowFullscreen(window_.get(), fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// The next free flyover-NNNN.EXTENSION in the current directory.
std::string next_free_name(const char* extension) {
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "flyover-%04d.%s", n, extension);
        std::error_code ec;
        if (!std::filesystem::exists(name, ec) && !ec) return name;
    }
    return {};
}

// The host side of the machine while the program waits: window events,
// keys as scan codes, key repeat, and the display's refreshes.
class FrontEnd {
public:
    FrontEnd(machine::Pc& pc, const Session& session, Display& display, KeyRecorder* recorder, int record_scale)
        : pc_(pc), session_(session), display_(display), recorder_(recorder), record_scale_(record_scale),
          refresh_origin_(Steady::now()), next_refresh_(refresh_origin_), pointer_(refresh_origin_) {
        shown_.resize(machine::kFrameBufferSize);
        pointer_.set_fullscreen(display_.fullscreen());
    }

    // Until `due`: the clock's wait for the next tick.
    void wait_until(Steady::time_point due);
    // Each presented frame, for a recording started with F10.
    void on_presented();
    // Ends a recording still running; false when it could not be written.
    bool finish_recording();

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
    void refresh();
    void save_screenshot();
    void toggle_recording();

    machine::Pc& pc_;
    const Session& session_;
    Display& display_;
    KeyRecorder* recorder_;
    int record_scale_;
    std::optional<Recorder> recording_;  // F10's
    std::string recording_name_;

    Typematic typematic_;
    ScanBytes repeating_make_;
    TapQueue port_queue_;
    std::array<bool, SDL_NUM_SCANCODES> host_keys_down_{};  // presses the host kept
    // How many sources (the keyboard, each pad) hold each PC key.
    std::array<int, SDL_NUM_SCANCODES> holders_{};
    Gamepads gamepads_;
    PadKeyChanges pad_changes_;
    bool stop_fed_ = false;

    Steady::time_point refresh_origin_;
    Steady::time_point next_refresh_;
    std::vector<std::uint8_t> shown_;  // the picture on the screen
    machine::DacPalette shown_dac_{};
    bool showing_picture_ = false;
    bool stale_ = false;   // the window needs drawing again
    bool lost_ = false;    // the textures must be filled again

    PointerHider pointer_;
    bool pointer_hidden_ = false;
};

bool known(SDL_Scancode code) {
    const int value = static_cast<int>(code);
    return value >= 0 && value < SDL_NUM_SCANCODES;
}

const Steady::duration kRefreshPeriod =
    std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1.0 / kRefreshHz));

void FrontEnd::wait_until(Steady::time_point due) {
    for (;;) {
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

void FrontEnd::handle(const SDL_Event& event, Steady::time_point now) {
    switch (event.type) {
    case SDL_QUIT:
        stop_run();
        break;
    case SDL_KEYDOWN:
        key_down(event.key, now);
        break;
    case SDL_KEYUP:
        key_up(event.key);
        break;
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
        default:
            break;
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

void FrontEnd::key_down(const SDL_KeyboardEvent& key, Steady::time_point now) {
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

void FrontEnd::key_up(const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    if (!known(code)) return;
    if (host_keys_down_[code]) {  // its press was the host's: so is the release
        host_keys_down_[code] = false;
        return;
    }
    release(code);
}

// A key of the PC keyboard goes down with its first holder and up with its last.
void FrontEnd::press(SDL_Scancode code, Steady::time_point now) {
    const auto pc = pc_key(code);
    if (!pc || holders_[code]++ > 0) return;
    feed(pc->make);
    typematic_.press(code, pc->repeats, now);
    repeating_make_ = pc->make;
}

void FrontEnd::release(SDL_Scancode code) {
    const auto pc = pc_key(code);
    if (!pc || holders_[code] == 0 || --holders_[code] > 0) return;
    feed(pc->release);
    typematic_.release(code);
}

void FrontEnd::feed(const ScanBytes& bytes) {
    port_queue_.push(bytes);
    deliver_keys();
}

// We are in a frame's wait: the bytes reach port 0x60 at the program's next
// platform call, and the first frame to look at the keys after that is the
// one after the frame begun last. A quick tap's release waits in the queue
// until a frame has seen the press.
void FrontEnd::deliver_keys() { release_to_port(port_queue_, pc_, session_.tracker().frame(), recorder_); }

void FrontEnd::show_or_hide_pointer(Steady::time_point now) {
    const bool hide = pointer_.hidden(now);
    if (hide == pointer_hidden_) return;
    pointer_hidden_ = hide;
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

void FrontEnd::stop_run() {
    StopSignals::clear();
    if (stop_fed_) return;
    stop_fed_ = true;
    feed(ScanBytes{kEscapeMake});
}

// One refresh of the display: what the VGA shows now, drawn only when it
// differs from what the window shows.
void FrontEnd::refresh() {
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

void FrontEnd::toggle_recording() {
    if (recording_) {
        finish_recording();
        return;
    }
    const std::string name = next_free_name("gif");
    if (name.empty()) {
        std::fprintf(stderr, "flyover: no free name flyover-0001.gif to flyover-9999.gif for a recording\n");
        return;
    }
    std::string error;
    recording_ = Recorder::open(name, record_scale_, error);
    recording_name_ = name;
    if (recording_) std::fprintf(stderr, "flyover: recording %s (F10 stops)\n", name.c_str());
    else std::fprintf(stderr, "flyover: %s\n", error.c_str());
}

void FrontEnd::on_presented() {
    if (recording_) recording_->on_frame(pc_);
}

bool FrontEnd::finish_recording() {
    if (!recording_) return true;
    std::string error;
    const bool written = recording_->finish(error);
    if (written) std::fprintf(stderr, "flyover: saved %s\n", recording_name_.c_str());
    else std::fprintf(stderr, "flyover: %s\n", error.c_str());
    recording_.reset();
    return written;
}

void FrontEnd::save_screenshot() {
    const std::string name = next_free_name("png");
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
    const std::string failure = media::write_indexed_png(name, image);
    if (failure.empty()) std::fprintf(stderr, "flyover: saved %s\n", name.c_str());
    else std::fprintf(stderr, "flyover: %s: cannot write: %s\n", name.c_str(), failure.c_str());
}

}  // namespace

int run_window(const WindowOptions& options, const std::vector<std::string>& map_names) {
    StopSignals signals;
    machine::Pc& pc = machine::the_pc();
    SessionOptions session_options = options.session;
    session_options.start_tick = options.start_tick ? *options.start_tick : ticks_since_local_midnight();
    session_options.flush_trace = true;
    pc.reset(session_options.start_tick);

    std::string error;
    auto session = Session::open(session_options, pc, error);
    if (signals.requested()) return StopSignals::report_stop_during_start_up();
    if (!session) {
        std::fprintf(stderr, "flyover: %s\n", error.c_str());
        return 1;
    }
    std::optional<KeyRecordFile> record_file;
    KeyRecorder recorder;
    if (!options.record_keys_path.empty()) {
        record_file.emplace(options.record_keys_path);
        if (signals.requested()) return StopSignals::report_stop_during_start_up();
        if (const auto problem = record_file->problem(); !problem.empty()) {
            std::fprintf(stderr, "flyover: %s: cannot write: %s\n",
                         shown_output_name(options.record_keys_path).c_str(), problem.c_str());
            return 1;
        }
        session->set_fed_hook([&recorder](std::uint64_t frame, std::uint8_t byte) { recorder.add(frame, byte); });
    }

    std::optional<Recorder> gif;
    if (!session_options.record_path.empty()) {
        gif = Recorder::open(session_options.record_path, session_options.record_scale, error);
        if (signals.requested()) return StopSignals::report_stop_during_start_up();
        if (!gif) {
            std::fprintf(stderr, "flyover: %s\n", error.c_str());
            return 1;
        }
    }

    Display display;
    if (!display.open(options, error)) {
        std::fprintf(stderr, "flyover: cannot open a window: %s; use --headless to run without one\n",
                     error.c_str());
        return 1;
    }
    if (signals.requested()) return StopSignals::report_stop_during_start_up();
    signals.resume_interrupted_calls();
    FrontEnd front(pc, *session, display, record_file ? &recorder : nullptr, session_options.record_scale);
    session->set_presented_hook([&gif, &pc, &front](std::uint64_t) {
        if (gif) gif->on_frame(pc);
        front.on_presented();
    });
    WindowClock clock([&front](Steady::time_point due) { front.wait_until(due); });
    pc.set_clock(&clock);
    pc.set_observer(session.get());
    int status = run_program(map_names);
    pc.set_observer(nullptr);
    pc.set_clock(nullptr);
    if (status != 0) {
        // The maps could not be flown: no output replaces what was there.
        if (gif) gif->abandon();
        front.finish_recording();
        return status;
    }
    if (!front.finish_recording()) status = 1;

    if (!session->finish(error)) {
        std::fprintf(stderr, "flyover: %s\n", error.c_str());
        status = 1;
    }
    if (gif && !gif->finish(error)) {
        std::fprintf(stderr, "flyover: %s\n", error.c_str());
        status = 1;
    }
    if (record_file) {
        if (const auto problem = record_file->write(recorder); !problem.empty()) {
            std::fprintf(stderr, "flyover: %s: cannot write: %s\n",
                         shown_output_name(options.record_keys_path).c_str(), problem.c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace host
