/*
 * Lays text out as small surfaces, each with its place over the picture. layout() rebuilds them
 * only when the text or the box has changed: it sets the font size first, since margins, wrapping
 * and rendering depend on it, then has block() render each part on its own translucent box. A
 * notice goes through wrap_text() before that, measured in the same font. Without a font the text
 * is still taken, but no pieces come of it.
 */
#include "host/display/overlay.h"

#include <algorithm>
#include <array>
#include <utility>

namespace host {

namespace {

// DejaVu Sans Bold where the common distributions put it.
constexpr std::array kFontPaths = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",    // Debian, Ubuntu
    "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",                // Arch
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans-Bold.ttf",  // Fedora
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
};

// A null surface gives a pointer that tests false, so a failed creation can be wrapped first and
// tested afterwards.
std::shared_ptr<SDL_Surface> owned(SDL_Surface* surface) {
    return {surface, [](SDL_Surface* s) { SDL_FreeSurface(s); }};
}

// A line of text for every this many rows of the picture.
constexpr int kRowsPerLine = 24;

// The length of the UTF-8 character that starts `text`.
std::size_t character_length(std::string_view text) {
    // At least 1, so the loop splitting a long word moves on even at a stray continuation byte.
    std::size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
    return length;
}

// One paragraph of wrap_text.
void wrap_paragraph(std::string_view text, int width, const std::function<int(std::string_view)>& measure,
                    std::vector<std::string>& lines) {
    std::string line;
    while (!text.empty()) {
        const auto start = text.find_first_not_of(' ');
        // Only spaces are left: they add nothing to the line.
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        const std::string_view word = text.substr(0, text.find(' '));
        text.remove_prefix(word.size());
        const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (measure(joined) <= width) {
            line = joined;
            continue;
        }
        // With a width of 3 and each character measuring 1, "ab cdefg" becomes "ab", "cde", "fg";
        // the "fg" stays in the line, and a following word may still join it.
        if (!line.empty()) lines.push_back(std::move(line));
        // A moved-from string has no promised content, so it is emptied before it is used again.
        line.clear();
        // A word too wide for a line of its own goes on where it must.
        for (std::string_view rest = word; !rest.empty();) {
            const std::string_view character = rest.substr(0, character_length(rest));
            rest.remove_prefix(character.size());
            // A character wider than the whole width still gets a line, and no empty line is put
            // before it.
            if (!line.empty() && measure(line + std::string(character)) > width) {
                lines.push_back(std::move(line));
                line.clear();
            }
            line += character;
        }
    }
    // Added even when empty, so blank lines survive: "a\n\nb" gives "a", "", "b".
    lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, int width,
                                   const std::function<int(std::string_view)>& measure) {
    std::vector<std::string> lines;
    for (;;) {
        const auto end = text.find('\n');
        wrap_paragraph(text.substr(0, end), width, measure, lines);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

Overlay::Overlay() {
    if (TTF_Init() != 0) return;
    ttf_started_ = true;
    for (const char* path : kFontPaths) {
        font_.reset(TTF_OpenFont(path, 16));
        if (font_) break;
    }
    if (font_) point_size_ = 16;
}

Overlay::~Overlay() {
    // The font has to be closed before TTF_Quit(), and members would be destroyed only after this
    // body.
    pieces_.clear();
    font_.reset();
    if (ttf_started_) TTF_Quit();
}

bool Overlay::layout(const OverlayText& text, Rect box) {
    if (text == text_ && box == box_) return false;
    text_ = text;
    box_ = box;
    pieces_.clear();
    // Still a change: pieces shown before are gone, and the window must be drawn without them.
    if (!font_ || text.empty() || box.height <= 0) return true;
    // A box 960 high gives 960 / 24 = 40 a row, and 30 for the font; one 200 high would give 6 and
    // is raised to 9.
    const int size = std::max(9, box.height / kRowsPerLine * 3 / 4);
    // The size is noted only when the font took it, so the padding below follows the size really
    // in use.
    if (size != point_size_ && TTF_SetFontSize(font_.get(), size) == 0) point_size_ = size;
    const int margin = std::max(4, box.height / 60);
    const int padding = std::max(3, point_size_ / 3);
    if (!text.panel.empty()) {
        if (auto surface = block(text.panel, padding)) {
            const SDL_Rect at{box.x + (box.width - surface->w) / 2, box.y + (box.height - surface->h) / 2, surface->w,
                              surface->h};
            pieces_.push_back({surface, at});
        }
    }
    if (!text.status.empty()) {
        if (auto surface = block({text.status}, padding)) {
            const SDL_Rect at{box.x + box.width - margin - surface->w, box.y + margin, surface->w, surface->h};
            pieces_.push_back({surface, at});
        }
    }
    if (!text.hint.empty()) {
        if (auto surface = block({text.hint}, padding)) {
            const SDL_Rect at{box.x + (box.width - surface->w) / 2, box.y + margin, surface->w, surface->h};
            pieces_.push_back({surface, at});
        }
    }
    if (!text.notice.empty()) {
        const auto measure = [this](std::string_view line) {
            int width = 0, height = 0;
            // A failed measurement counts as 0 and so as fitting: the text is then not broken
            // there.
            return TTF_SizeUTF8(font_.get(), std::string(line).c_str(), &width, &height) == 0 ? width : 0;
        };
        // block() adds the padding on both sides again, so it is taken off here with both margins:
        // 1280 x 960 at size 30 leaves 1280 - 32 - 20 = 1228.
        if (auto surface = block(wrap_text(text.notice, box.width - 2 * margin - 2 * padding, measure), padding)) {
            const SDL_Rect at{box.x + margin, box.y + box.height - margin - surface->h, surface->w, surface->h};
            pieces_.push_back({surface, at});
        }
    }
    return true;
}

// Light lines on a box of translucent black, wide enough for the longest.
std::shared_ptr<SDL_Surface> Overlay::block(const std::vector<std::string>& lines, int padding) {
    TTF_Font* font = font_.get();
    const int line_height = TTF_FontLineSkip(font);
    std::vector<std::shared_ptr<SDL_Surface>> rendered;
    int width = 0;
    for (const auto& line : lines) {
        SDL_Surface* surface =
            line.empty() ? nullptr : TTF_RenderUTF8_Blended(font, line.c_str(), {240, 240, 240, 255});
        // An empty or failed line keeps a null entry, so the lines after it stay at their own
        // height.
        rendered.push_back(surface ? owned(surface) : nullptr);
        if (surface) width = std::max(width, surface->w);
    }
    // Nothing was rendered, so there is no box, and layout() adds no piece.
    if (width == 0) return nullptr;
    auto box = owned(SDL_CreateRGBSurfaceWithFormat(0, width + 2 * padding,
                                                    line_height * static_cast<int>(lines.size()) + 2 * padding, 32,
                                                    SDL_PIXELFORMAT_ARGB8888));
    if (!box) return nullptr;
    SDL_FillRect(box.get(), nullptr, SDL_MapRGBA(box->format, 0, 0, 0, 176));
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        if (!rendered[i]) continue;
        SDL_Rect at{padding, padding + line_height * static_cast<int>(i), rendered[i]->w, rendered[i]->h};
        SDL_SetSurfaceBlendMode(rendered[i].get(), SDL_BLENDMODE_BLEND);
        SDL_BlitSurface(rendered[i].get(), nullptr, box.get(), &at);
    }
    SDL_SetSurfaceBlendMode(box.get(), SDL_BLENDMODE_BLEND);
    return box;
}

}  // namespace host
