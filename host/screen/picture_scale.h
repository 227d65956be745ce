// Pictures saved at the size people see: the frame as it is at scale 1
// (320 x 200), and from scale 2 on the 4:3 picture as the recordings show
// it (host/record/gif_recorder.h), each pixel an N x N block.
#ifndef FLYOVER_HOST_SCREEN_PICTURE_SCALE_H
#define FLYOVER_HOST_SCREEN_PICTURE_SCALE_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/atomic_file.h"
#include "media/png.h"

namespace host {

// The 320 x 200 frame's indices at `scale` (1 to kMaxRecordScale).
std::vector<std::uint8_t> scaled_picture(std::span<const std::uint8_t> frame, int scale);

// The frame at `scale` as an indexed PNG into `file`; "" or the reason.
std::string write_picture_png(media::AtomicFile& file, std::span<const std::uint8_t> frame,
                              const media::Palette& palette, int scale);

}  // namespace host

#endif
