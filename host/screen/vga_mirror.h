// What a front-end shows of the emulated VGA: a copy of the picture and its
// DAC colours, taken again only when the VGA changed, and that copy as a
// PNG for a screenshot. Text mode (before and after a run) shows blank.
#ifndef FLYOVER_HOST_SCREEN_VGA_MIRROR_H
#define FLYOVER_HOST_SCREEN_VGA_MIRROR_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "media/atomic_file.h"
#include "media/png.h"

namespace host {

class VgaMirror {
public:
    enum class Change { none, picture, blank };

    // Looks at the VGA: `picture` when it shows a picture other than the
    // copy (now taken), `blank` when it left graphics mode; `redraw` counts
    // every look as a change (the display lost what it showed).
    Change look(const machine::Pc& pc, bool redraw = false);

    // 320 x 200 palette indices, and their colours as the display shows them.
    std::span<const std::uint8_t> picture() const { return shown_; }
    media::Palette palette() const;

    // The picture shown (black when blank) written as a PNG file, at
    // host/screen/picture_scale.h's scale; empty on success, else the reason.
    std::string write_png(const std::string& path, int scale = 1) const;
    // The same into a file the caller has set up (a name never to replace).
    std::string write_png(media::AtomicFile& file, int scale = 1) const;

private:
    std::vector<std::uint8_t> shown_ = std::vector<std::uint8_t>(machine::kFrameBufferSize);
    machine::DacPalette shown_dac_{};
    bool showing_picture_ = false;
};

}  // namespace host

#endif
