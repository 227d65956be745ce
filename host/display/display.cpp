#include "host/display/display.h"

#include <SDL_opengl.h>
#include <SDL_syswm.h>  // X11's headers too: this file is never joined with others
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/display/window_icon.h"
#include "media/atomic_file.h"
#include "media/image_input.h"

namespace host {

namespace {

// The installed desktop entry is kAppId.desktop.
constexpr const char* kAppId = "org.flyover.flyover";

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
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), icon.width, icon.height, 32, icon.width * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// While it lives, X errors are let pass instead of ending the process, as
// Xlib's own handler does. SDL probes GL with calls that can fail that way
// (an X server with GLX, a client without Mesa's driver: "BadValue
// X_GLXCreateContext"); a failed probe then only means no GL renderer.
// Xlib is reached through SDL's own copy, so nothing changes where SDL did
// not load it (Wayland, the dummy driver).
class XErrorsLetPass {
public:
    XErrorsLetPass() {
        library_ = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!library_) return;
        set_handler_ = reinterpret_cast<SetHandler>(dlsym(library_, "XSetErrorHandler"));
        if (set_handler_) previous_ = set_handler_(&let_pass);
    }
    ~XErrorsLetPass() {
        if (set_handler_) set_handler_(previous_);
        if (library_) dlclose(library_);
    }
    XErrorsLetPass(const XErrorsLetPass&) = delete;
    XErrorsLetPass& operator=(const XErrorsLetPass&) = delete;

private:
    // Xlib's handler type, int (*)(Display*, XErrorEvent*), without its headers.
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);
    static int let_pass(void*, void*) { return 0; }

    void* library_ = nullptr;
    SetHandler set_handler_ = nullptr;
    Handler previous_ = nullptr;
};

std::atomic<bool> connection_lost{false};
std::atomic<::Display*> watched_connection{nullptr};

// Where Xlib cannot be kept from ending the process: no temporary file is
// left, and a line says why.
[[noreturn]] void end_at_once() {
    media::remove_temporary_files();
    static const char kLine[] = "flyover: lost the connection to the display; the run could not be finished\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    _exit(1);
}

// Xlib's exit handler: returning keeps the process going, every later call
// on the connection doing nothing.
void keep_going(::Display*, void*) { connection_lost.store(true); }

// Xlib's I/O error handler, quiet where Xlib's own prints lines; another
// connection than the one watched (none is, on an old Xlib) ends with it.
int note_lost_connection(::Display* connection) {
    connection_lost.store(true);
    if (connection != watched_connection.load()) end_at_once();
    return 0;
}

// Watches the X connection of SDL's window, reached through SDL's own copy
// of Xlib (nothing changes on Wayland or the dummy driver).
void watch_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    using SetHandler = XIOErrorHandler (*)(XIOErrorHandler);
    using SetExitHandler = void (*)(::Display*, XIOErrorExitHandler, void*);
    const auto set_handler = reinterpret_cast<SetHandler>(dlsym(library, "XSetIOErrorHandler"));
    const auto set_exit_handler = reinterpret_cast<SetExitHandler>(dlsym(library, "XSetIOErrorExitHandler"));
    if (set_handler) {
        if (set_exit_handler) {
            watched_connection.store(info.info.x11.display);
            set_exit_handler(info.info.x11.display, keep_going, nullptr);
        }
        set_handler(note_lost_connection);
    }
    dlclose(library);  // SDL keeps it loaded
}

// A window size kept from another run, as much of it as this screen holds.
Size fitted_window(Size wanted) {
    if (SDL_Rect usable; SDL_GetDisplayUsableBounds(0, &usable) == 0)
        return {std::min(wanted.width, usable.w), std::min(wanted.height, usable.h)};
    return wanted;
}

}  // namespace

SdlVideo::~SdlVideo() {
    if (started_) SDL_Quit();
}

bool SdlVideo::start(std::string& error) {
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

// The drivers that show a window on a screen. SDL would fall back to
// drawing off screen, which is no window at all; it stays available
// through SDL_VIDEODRIVER for whoever asks for it by name.
std::string SdlVideo::display_drivers() {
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

bool Display::open(const DisplayOptions& options, std::string& error) {
    if (!video_.start(error)) return false;
    aspect_ = options.aspect;
    const Size shape = picture_shape(aspect_);
    int scale = options.scale.value_or(2);
    if (SDL_Rect usable; SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        if (!options.scale) scale = default_scale(aspect_, {usable.w, usable.h});
        // A window larger than the screen cannot be seen whole: the largest
        // that fits instead, and a line saying so.
        const int fits = std::max(1, std::min(usable.w / shape.width, usable.h / shape.height));
        if (scale > fits) {
            std::fprintf(stderr,
                         "flyover: --scale %d (%dx%d) does not fit the screen (%dx%d): the window opens at scale %d "
                         "(%dx%d)\n",
                         scale, shape.width * scale, shape.height * scale, usable.w, usable.h, fits, shape.width * fits,
                         shape.height * fits);
            scale = fits;
        }
    }
    Size size{shape.width * scale, shape.height * scale};
    if (!options.scale && options.window_size) size = fitted_window(*options.window_size);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_.reset(
        SDL_CreateWindow("flyover", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height, flags));
    opened_size_ = size;
    if (!window_) {
        error = SDL_GetError();
        return false;
    }
    watch_connection(window_.get());
    SDL_SetWindowMinimumSize(window_.get(), shape.width / 2, shape.height / 2);
    set_window_icon(window_.get());
    if (!choose_backend(error)) return false;
    SDL_StopTextInput();  // scan codes only: no input method in the way
    draw();
    return true;
}

bool Display::lost() { return connection_lost.load(); }

Size Display::window_size() const {
    Size size;
    SDL_GetWindowSize(window_.get(), &size.width, &size.height);
    return size;
}

Display::~Display() {
    if (!lost()) return;
    // Nothing of it may be destroyed through a connection that is gone.
    (void)picture_.release();
    (void)scaled_.release();
    (void)smooth_picture_.release();
    (void)renderer_.release();
    (void)window_.release();
    video_.abandon();
}

// A GPU renderer with render targets when there is one (or the renderer
// that SDL_RENDER_DRIVER names); otherwise the window system's own
// framebuffer. No vsync for the exact view: the refreshes keep their own
// time, and a present never blocks the program's clock. The smooth view's
// presents wait for the display's refresh (present_smooth).
bool Display::choose_backend(std::string& error) {
    {
        const XErrorsLetPass probing;
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_TARGETTEXTURE));
    }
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
    overlay_textures_.clear();
    if (!renderer_) return;
    scaled_.reset();
    scaled_size_ = {};
    smooth_picture_.reset();
    smooth_picture_size_ = {};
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
    if (smooth_ && smooth_shown_ && !blank_) return;  // the smooth view draws its own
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
            scaled_.reset(
                SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, wanted.width, wanted.height));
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
    draw_overlay_on_gpu(box);
    SDL_RenderPresent(r);
}

void Display::draw_overlay_on_gpu(Rect box) {
    const bool changed = overlay_.layout(overlay_text_, box);
    const auto& pieces = overlay_.pieces();
    if (changed || overlay_textures_.size() != pieces.size()) {
        overlay_textures_.clear();
        for (const auto& piece : pieces) {
            overlay_textures_.emplace_back(SDL_CreateTextureFromSurface(renderer_.get(), piece.surface.get()));
            if (overlay_textures_.back()) SDL_SetTextureBlendMode(overlay_textures_.back().get(), SDL_BLENDMODE_BLEND);
        }
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (overlay_textures_[i]) SDL_RenderCopy(renderer_.get(), overlay_textures_[i].get(), nullptr, &pieces[i].at);
    }
}

void Display::draw_overlay_on_cpu(SDL_Surface* surface, Rect box) {
    overlay_.layout(overlay_text_, box);
    for (const auto& piece : overlay_.pieces()) {
        SDL_Rect at = piece.at;
        SDL_BlitSurface(piece.surface.get(), nullptr, surface, &at);
    }
}

void Display::set_title(const std::string& title) { SDL_SetWindowTitle(window_.get(), title.c_str()); }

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
            auto* pixels = static_cast<std::uint8_t*>(surface->pixels) +
                           static_cast<std::ptrdiff_t>(box.y) * surface->pitch + static_cast<std::ptrdiff_t>(box.x) * 4;
            scaler_.scale(indices_, palette_, pixels, surface->pitch);
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        } else if (SDL_Surface* argb =
                       SDL_CreateRGBSurfaceWithFormat(0, box.width, box.height, 32, SDL_PIXELFORMAT_ARGB8888)) {
            scaler_.scale(indices_, palette_, static_cast<std::uint8_t*>(argb->pixels), argb->pitch);
            SDL_Rect dest{box.x, box.y, box.width, box.height};
            SDL_BlitSurface(argb, nullptr, surface, &dest);
            SDL_FreeSurface(argb);
        }
        fresh_ = false;
    }
    draw_overlay_on_cpu(surface, box);
    SDL_UpdateWindowSurface(window_.get());
}

void Display::set_smooth(bool on) {
    smooth_ = on;
    smooth_shown_ = false;
    if (on) return;
    smooth_picture_.reset();
    smooth_picture_size_ = {};
    if (vsync_asked_ && renderer_) SDL_RenderSetVSync(renderer_.get(), 0);
    vsync_asked_ = vsync_ = false;
}

Size Display::smooth_size() {
    int width = 0, height = 0;
    if (renderer_) {
        SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
    } else if (const SDL_Surface* surface = SDL_GetWindowSurface(window_.get())) {
        width = surface->w;
        height = surface->h;
    }
    const Size limit{std::min(kSmoothLimit.width, texture_limit_.width > 0 ? texture_limit_.width : 1 << 20),
                     std::min(kSmoothLimit.height, texture_limit_.height > 0 ? texture_limit_.height : 1 << 20)};
    if (width <= limit.width && height <= limit.height) return {width, height};
    const double scale = std::min(double(limit.width) / width, double(limit.height) / height);
    return {std::clamp(int(width * scale), 1, limit.width), std::clamp(int(height * scale), 1, limit.height)};
}

void Display::show_smooth(std::span<const std::uint32_t> pixels, Size size) {
    if (size.width <= 0 || size.height <= 0 || pixels.size() < std::size_t(size.width) * std::size_t(size.height))
        return;
    const int pitch = size.width * 4;
    if (renderer_) {
        SDL_Renderer* r = renderer_.get();
        if (!smooth_picture_ || smooth_picture_size_ != size) {
            smooth_picture_.reset(
                SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, size.width, size.height));
            smooth_picture_size_ = smooth_picture_ ? size : Size{};
            if (!smooth_picture_) return;
            SDL_SetTextureScaleMode(smooth_picture_.get(), SDL_ScaleModeLinear);  // only beyond kSmoothLimit
            SDL_SetTextureBlendMode(smooth_picture_.get(), SDL_BLENDMODE_NONE);
        }
        SDL_UpdateTexture(smooth_picture_.get(), nullptr, pixels.data(), pitch);
        SDL_RenderCopy(r, smooth_picture_.get(), nullptr, nullptr);
        int width = 0, height = 0;
        SDL_GetRendererOutputSize(r, &width, &height);
        draw_overlay_on_gpu({0, 0, width, height});
    } else {
        SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
        if (!surface) return;
        const Uint32 format = surface->format->format;
        const bool same_layout = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
        if (same_layout && surface->w == size.width && surface->h == size.height) {
            if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
            for (int y = 0; y < size.height; ++y)
                std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + std::ptrdiff_t(y) * surface->pitch,
                            pixels.data() + std::size_t(y) * std::size_t(size.width), std::size_t(pitch));
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        } else if (SDL_Surface* source =
                       SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels.data()), size.width,
                                                          size.height, 32, pitch, SDL_PIXELFORMAT_ARGB8888)) {
            SDL_BlitScaled(source, nullptr, surface, nullptr);
            SDL_FreeSurface(source);
        }
        draw_overlay_on_cpu(surface, {0, 0, surface->w, surface->h});
    }
    smooth_shown_ = true;
}

void Display::present_smooth() {
    if (!renderer_) {
        SDL_UpdateWindowSurface(window_.get());
        return;
    }
    if (!vsync_asked_) {
        // Where the renderer has none, the window's own pacing alone (SDL's
        // software renderer says yes, and draws into a window that has none).
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_.get(), &info);
        vsync_ = SDL_RenderSetVSync(renderer_.get(), 1) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) == 0;
        vsync_asked_ = true;
    }
    SDL_RenderPresent(renderer_.get());
}

int Display::refresh_hz() const {
    SDL_DisplayMode mode{};
    const int index = SDL_GetWindowDisplayIndex(window_.get());
    if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    return 60;
}

void Display::toggle_fullscreen() {
    SDL_SetWindowFullscreen(window_.get(), fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace host
