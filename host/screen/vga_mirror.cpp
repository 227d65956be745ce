/*
 * Keeps a copy of the last graphics picture with its DAC colours, and reports whether the display
 * must be redrawn. look refreshes the copy; palette and write_png work from it, not from the live
 * machine.
 */
#include "host/screen/vga_mirror.h"

#include "host/screen/picture_scale.h"

#include <cstring>

#include "host/screen/scanout.h"
#include "host/base/base.h"

namespace host {

VgaMirror::Change VgaMirror::look(const machine::Pc& pc, bool redraw) {
    if (pc.video_mode() != machine::VideoMode::graphics) {
        if (!showing_picture_ && !redraw) return Change::none;
        showing_picture_ = false;
        return Change::blank;
    }
    const std::uint8_t* vga = pc.frame_buffer();
    // The DAC is compared as well, since a palette change alters the picture without touching the
    // frame buffer.
    if (!redraw && showing_picture_ && pc.dac() == shown_dac_ && std::memcmp(vga, shown_.data(), shown_.size()) == 0)
        return Change::none;
    std::memcpy(shown_.data(), vga, shown_.size());
    shown_dac_ = pc.dac();
    showing_picture_ = true;
    return Change::picture;
}

media::Palette VgaMirror::palette() const { return displayed_palette(shown_dac_); }

std::string VgaMirror::write_png(const std::string& path, int scale) const {
    media::AtomicFile file(path);
    return write_png(file, scale);
}

std::string VgaMirror::write_png(media::AtomicFile& file, int scale) const {
    media::Palette palette{};
    std::vector<std::uint8_t> blank;
    std::span<const std::uint8_t> pixels = shown_;
    if (showing_picture_) {
        palette = this->palette();
    } else {
        // shown_ still holds the last picture after a switch to text mode, so a blank screen gets
        // its own zeroed pixels.
        blank.assign(machine::kFrameBufferSize, 0);
        pixels = blank;
    }
    return write_picture_png(file, pixels, palette, scale);
}

}  // namespace host
