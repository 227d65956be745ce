// How the 320 x 200 picture is shown at 4:3, as a CRT showed mode 0x13:
// 240 rows for the frame's 200, the middle row of every five shown twice.
// Every 4:3 picture takes its rows from here: the window's shape, the
// pictures and recordings from scale 2 on, and the page's 4:3 picture.
#ifndef FLYOVER_HOST_SCREEN_ASPECT_H
#define FLYOVER_HOST_SCREEN_ASPECT_H

#include "machine/machine.h"

namespace host {

// The rows of the 4:3 picture (240): 200 frame rows on square pixels.
inline constexpr int kAspectRows = machine::kScreenHeight * 6 / 5;

// How many rows of the 4:3 picture show frame row `frame_row`: 1 or 2.
constexpr int aspect_row_copies(int frame_row) { return frame_row % 5 == 2 ? 2 : 1; }

// The frame row shown on row `row` of the 4:3 picture: six picture rows
// for every five frame rows, 0 1 2 2 3 4.
constexpr int aspect_source_row(int row) {
    const int group = row / 6, within = row % 6;
    return group * 5 + (within <= 2 ? within : within - 1);
}

}  // namespace host

#endif
