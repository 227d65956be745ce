// Pictures saved at the size people see: the frame as it is at scale 1
// (320 x 200), and from scale 2 on the 4:3 picture as the recordings show
// them (host/screen/aspect.h), each pixel an N x N block.
#ifndef FLYOVER_HOST_SCREEN_PICTURE_SCALE_H
#define FLYOVER_HOST_SCREEN_PICTURE_SCALE_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/atomic_file.h"
#include "media/png.h"

namespace host {

inline constexpr int kMaxRecordScale = 4;

// A picture's or recording's size: at scale 1 the frame as it is (320x200);
// at scale 2 to 4 the 4:3 picture with each pixel an N x N block.
int record_width(int scale);
int record_height(int scale);
// The 320 x 200 frame at `scale` (2 to kMaxRecordScale) into `out`, which
// holds record_width(scale) x record_height(scale) indices.
void scale_frame(const std::uint8_t* frame, int scale, std::uint8_t* out);

// The 320 x 200 frame's indices at `scale` (1 to kMaxRecordScale).
std::vector<std::uint8_t> scaled_picture(std::span<const std::uint8_t> frame, int scale);

// The frame at `scale` as an indexed PNG into `file`; "" or the reason.
std::string write_picture_png(media::AtomicFile& file, std::span<const std::uint8_t> frame,
                              const media::Palette& palette, int scale);

}  // namespace host

#endif
