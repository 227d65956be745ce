// The window's display: SDL's video, the window with the program's icon,
// and the picture drawn into it, letterboxed at its shape - on the GPU where
// there is one, else scaled on the CPU straight into the window.
#ifndef FLYOVER_HOST_DISPLAY_DISPLAY_H
#define FLYOVER_HOST_DISPLAY_DISPLAY_H

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/screen/scanout.h"
#include "host/display/overlay.h"
#include "machine/machine.h"
#include "media/png.h"

namespace host {

struct DisplayOptions {
    std::optional<int> scale;         // the window is scale x the picture's shape; by default the largest that fits
    std::optional<Size> window_size;  // without a scale: this size, as much of it as the screen holds
    Aspect aspect = Aspect::crt;
    bool fullscreen = false;
};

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
    ~SdlVideo();
    bool start(std::string& error);
    // After the display went away: SDL is left as it is, never to be
    // called again (its teardown would talk to the server that is gone).
    void abandon() { started_ = false; }

private:
    static std::string display_drivers();

    bool started_ = false;
};

// The window and what it shows. With a GPU: the 320 x 200 picture in a
// streaming texture, repeated a whole number of times into a target texture
// (nearest neighbour), and that filtered linearly into the letterbox. With
// none: the same scaling done by a Scaler straight into the window's
// framebuffer. The smooth view's pictures go into a streaming texture of
// their size, or are copied into the framebuffer.
class Display {
public:
    Display() = default;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    ~Display();

    bool open(const DisplayOptions& options, std::string& error);

    // The connection to the display broke (its X server went away, or
    // killed this client): nothing may be drawn or asked of SDL any more,
    // and the run is to end. Xlib would otherwise end the process there and
    // then, so this is noted instead; an Xlib too old to let it (before
    // 1.7) still ends it, with no temporary file left and one line saying why.
    static bool lost();

    // The scan-out: a new picture, or the blank screen of text mode.
    void show(std::span<const std::uint8_t> indices, const media::Palette& palette);
    void show_blank();
    // The last picture again (after an expose, a resize, a lost target).
    void redraw() { draw(); }
    void reset_textures();
    void toggle_fullscreen();
    // What is drawn over the picture from the next draw on; never part of it.
    void set_overlay(const OverlayText& text) { overlay_text_ = text; }
    void set_title(const std::string& title);
    bool fullscreen() const { return (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }
    // The window's size now, and as it opened out of fullscreen, in the
    // desktop's units (as SDL sizes windows).
    Size window_size() const;
    Size opened_size() const { return opened_size_; }

    // The smooth view: true-colour pictures at the drawable's size that the
    // window draws between the program's frames, presented at the display's
    // refresh (with vsync where the renderer has it). While it is on the
    // scan-out is still taken, and drawn only until the first such picture
    // (text mode's blank screen always is).
    void set_smooth(bool on);
    bool smooth() const { return smooth_; }
    // The size to draw the smooth view at: the drawable's pixels (HiDPI
    // too), within kSmoothLimit (scaled up to the drawable beyond).
    static constexpr Size kSmoothLimit{3840, 2160};
    Size smooth_size();
    // A smooth picture of smooth_size() into the window, with the overlay;
    // present_smooth() shows it.
    void show_smooth(std::span<const std::uint32_t> pixels, Size size);
    void present_smooth();
    // Whether present_smooth() waits for the display's refresh.
    bool smooth_vsync() const { return vsync_; }
    // The refresh rate of the display the window is on, Hz (60 where it
    // says none).
    int refresh_hz() const;

private:
    bool choose_backend(std::string& error);
    void draw();
    void draw_on_gpu();
    void draw_on_cpu();
    void draw_overlay_on_gpu(Rect box);
    void draw_overlay_on_cpu(SDL_Surface* surface, Rect box);

    SdlVideo video_;
    WindowPtr window_;
    RendererPtr renderer_;  // none when the CPU draws
    Size texture_limit_{};
    Aspect aspect_ = Aspect::crt;
    Size opened_size_{};

    std::vector<std::uint8_t> indices_ = std::vector<std::uint8_t>(machine::kFrameBufferSize);
    ArgbPalette palette_{};
    bool blank_ = true;
    bool fresh_ = false;  // a picture not yet in the textures

    TexturePtr picture_;  // GPU: 320 x 200
    TexturePtr scaled_;   // GPU: pre-scaled
    Size scaled_size_{};
    Scaler scaler_;  // CPU

    Overlay overlay_;
    OverlayText overlay_text_;
    std::vector<TexturePtr> overlay_textures_;  // GPU: one for each of the overlay's pieces

    bool smooth_ = false;
    bool smooth_shown_ = false;  // a smooth picture in the window since it came on
    bool vsync_asked_ = false;
    bool vsync_ = false;         // the renderer has it, for the smooth view
    TexturePtr smooth_picture_;  // GPU: the smooth view's size
    Size smooth_picture_size_{};
};

}  // namespace host

#endif
