// What the window draws over the picture and never into it: a notice for a
// moment, wrapped to the picture's width; a status line (a recording's
// running time); a hint at the top; a panel (the keys, a pause). Each is
// text in a dark box, in a font sized to the picture.
#ifndef FLYOVER_HOST_DISPLAY_OVERLAY_H
#define FLYOVER_HOST_DISPLAY_OVERLAY_H

#include <SDL.h>
#include <SDL_ttf.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen/scanout.h"

namespace host {

struct OverlayText {
    std::string notice;              // along the bottom; a line break where it has \n
    std::string status;              // in the top right corner
    std::string hint;                // at the top, in the middle
    std::vector<std::string> panel;  // centred
    bool empty() const { return notice.empty() && status.empty() && hint.empty() && panel.empty(); }
    friend bool operator==(const OverlayText&, const OverlayText&) = default;
};

// `text` in lines no wider than `width` as `measure` gives widths: broken
// at spaces and at each \n, a word wider than a line between its
// characters (a long file name).
std::vector<std::string> wrap_text(std::string_view text, int width,
                                   const std::function<int(std::string_view)>& measure);

// The text laid out for one picture box: boxes of ARGB pixels with
// transparency, each with its place in the window.
class Overlay {
public:
    struct Piece {
        std::shared_ptr<SDL_Surface> surface;
        SDL_Rect at{};
    };

    Overlay();
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    // Lays `text` out over the picture at `box`; a no-op when neither changed.
    // True when the pieces changed.
    bool layout(const OverlayText& text, Rect box);
    const std::vector<Piece>& pieces() const { return pieces_; }

private:
    std::shared_ptr<SDL_Surface> block(const std::vector<std::string>& lines, int padding);

    bool ttf_started_ = false;
    struct FontCloser {
        void operator()(TTF_Font* font) const { TTF_CloseFont(font); }
    };
    // None when no font was found: then nothing is drawn (the lines still
    // reach standard error and the title).
    std::unique_ptr<TTF_Font, FontCloser> font_;
    int point_size_ = 0;
    OverlayText text_;
    Rect box_{};
    std::vector<Piece> pieces_;
};

}  // namespace host

#endif
