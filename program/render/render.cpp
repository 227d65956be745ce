#include "program/render/render.h"

#include <cmath>
#include <cstdint>

std::int32_t cos_look[1920];
std::int32_t sin_look[1920];

void Build_Tables(void) {
    for (int curr_angle = 0; curr_angle < 1920; curr_angle++) {
        // The constant is the decimal 6.2831853, not 2 pi: the tables rest on it.
        const double angle_rad = (curr_angle * 6.2831853) / 1920;
        cos_look[curr_angle] = static_cast<std::int32_t>(std::cos(angle_rad) * 4096);
        sin_look[curr_angle] = static_cast<std::int32_t>(std::sin(angle_rad) * 4096);
    }
}

static int Angle_Index(int theta) {
    if (theta < 0) {
        if (theta >= -1920) return theta + 1920;
    } else if (theta >= 1920) {
        if (theta < 3840) return theta - 1920;
    } else {
        return theta;
    }
    return (theta % 1920 + 1920) % 1920;
}

int SIN_LOOK(int theta) { return sin_look[Angle_Index(theta)]; }
int COS_LOOK(int theta) { return cos_look[Angle_Index(theta)]; }

// The ray arithmetic is 32-bit two's complement throughout: it is done in
// unsigned 32-bit words, which wrap, and read back as signed where the
// original compares or shifts. Any pitch stays defined that way.
static inline std::int32_t Signed(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// The walk as the renderer is defined, one column at a time.
void Render_Terrain(int vp_x, int vp_y, int vp_z, int vp_ang_x, int vp_ang_y, UCHAR* dest_buffer) {
    const std::uint32_t x_start = static_cast<std::uint32_t>(vp_x) << 12;
    const std::uint32_t y_start = static_cast<std::uint32_t>(vp_y) << 12;
    const std::uint32_t z_start = static_cast<std::uint32_t>(vp_z) << 12;
    const std::uint32_t slope = static_cast<std::uint32_t>(dslope);
    const std::uint32_t dz_start = slope * (static_cast<std::uint32_t>(vp_ang_x) - 200u);

    dest_buffer += 199 * 320;
    int raycast_ang = Signed(static_cast<std::uint32_t>(vp_ang_y) + 160u);

    for (int curr_column = 0; curr_column < 320; curr_column++) {
        std::uint32_t x_ray = x_start;
        std::uint32_t y_ray = y_start;
        std::uint32_t z_ray = z_start;
        const std::uint32_t dx = 2u * static_cast<std::uint32_t>(COS_LOOK(raycast_ang));
        const std::uint32_t dy = 2u * static_cast<std::uint32_t>(SIN_LOOK(raycast_ang));
        std::uint32_t dz = dz_start;
        std::uint32_t curr_voxel_scale = 0;
        int curr_row = 0;
        int dest_offset = 0;  // from this column's bottom pixel, upwards

        for (int curr_step = 0; curr_step < 200; curr_step++) {
            const int xr = (Signed(x_ray) >> 12) & 511;
            const int yr = (Signed(y_ray) >> 12) & 511;
            const int map_addr = (yr << 9) + xr;
            const std::int32_t column_height = static_cast<std::int32_t>(height_map_ptr[map_addr]) << 15;

            if (column_height > Signed(z_ray)) {
                const UCHAR color = color_map_ptr[map_addr];
                for (;;) {
                    dest_buffer[dest_offset] = color;
                    dz += slope;
                    z_ray += curr_voxel_scale;
                    curr_row++;
                    if (curr_row == 200) goto column_done;
                    dest_offset -= 320;
                    if (Signed(z_ray) > column_height) break;
                }
            }
            x_ray += dx;
            y_ray += dy;
            z_ray += dz;
            curr_voxel_scale += slope;
        }
    column_done:
        dest_buffer++;
        raycast_ang = Signed(static_cast<std::uint32_t>(raycast_ang) - 1u);
    }
}
