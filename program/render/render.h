// Fixed-point angle tables (1920 units a turn, values x 4096) and the
// terrain renderer: one ray per screen column over the 512 x 512 maps.
#ifndef FLYOVER_RENDER_RENDER_H
#define FLYOVER_RENDER_RENDER_H

#include <cstdint>

#include "program/base/types.h"

extern std::int32_t cos_look[1920];
extern std::int32_t sin_look[1920];
// The change in a ray's slope from one screen row to the next.
inline constexpr std::int32_t dslope = 819;

// The maps the renderer reads (program state, set up by start-up).
extern UCHAR* height_map_ptr;
extern UCHAR* color_map_ptr;

void Build_Tables(void);

// Sine and cosine x 4096 for theta in -1920..3839 (one turn of wrap on
// either side); any other angle is reduced modulo 1920 first.
int SIN_LOOK(int theta);
int COS_LOOK(int theta);

// Paints the terrain seen from (vp_x, vp_y) at altitude vp_z, horizon on
// row vp_ang_x - 1, heading vp_ang_y, into a 320 x 200 frame, one column at
// a time. Pixels it does not paint keep their value. (The frame draws with
// Render_View, render_wide/wide.h: this walk, or a wide one where it draws
// the same pixels.)
void Render_Terrain(int vp_x, int vp_y, int vp_z, int vp_ang_x, int vp_ang_y, UCHAR* dest_buffer);

#endif
