/*
 * Turns a height map and a colour map into one PNG, in either of two ways. Both maps must load
 * first, even when no view is given and the heights go unused. Without a view the picture is the
 * colour map, pixel for pixel; with one it is a 320 x 200 frame rendered from that viewpoint.
 * Either way leaves its outcome in one error string, reported at the end.
 */
#include <vector>

#include "machine/machine.h"
#include "media/png.h"
#include "program/render/render.h"
#include "program/render_wide/wide.h"
#include "tools/map_record.h"
#include "tools/maps_tool.h"

namespace maps_tool {

namespace {

// A colour as the display shows it: 6 bits a component on the DAC.
std::uint8_t through_dac(std::uint8_t v) { return machine::expand_dac(static_cast<std::uint8_t>(v >> 2u)); }

media::Palette palette_of(const bitmap_file& record, bool as_displayed) {
    media::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const PALETTEENTRY& e = record.palette[i];
        // As displayed, the low two bits of a component are lost: 252 and 255 both reach
        // expand_dac as 63.
        palette[i] = as_displayed ? media::Rgb{through_dac(e.peRed), through_dac(e.peGreen), through_dac(e.peBlue)}
                                  : media::Rgb{e.peRed, e.peGreen, e.peBlue};
    }
    return palette;
}

}  // namespace

int preview(const std::string& height_map, const std::string& color_map, const std::string& out,
            const std::optional<View>& view) {
    MapRecord height, color;
    if (const auto why = height.load(height_map); !why.empty()) return fail(height_map + ": " + why);
    if (const auto why = color.load(color_map); !why.empty()) return fail(color_map + ": " + why);

    std::string error;
    if (!view) {
        const media::Palette palette = palette_of(color.record(), false);
        const std::span<const std::uint8_t> pixels(color.record().buffer, std::size_t{MAP_SIZE} * MAP_SIZE);
        error = media::write_indexed_png(out, {MAP_SIZE, MAP_SIZE, pixels, &palette}, media::Dash::standard_output);
    } else {
        // The program's own renderer, from the given viewpoint, onto a
        // cleared frame: what is left at 0 is the sky.
        Build_Tables();
        // The renderer finds its maps through these globals, so they are set before Render_View;
        // the records keep ownership of the buffers.
        height_map_ptr = height.record().buffer;
        color_map_ptr = color.record().buffer;
        std::vector<std::uint8_t> frame(320 * 200, 0);
        Render_View(view->x, view->y, view->z, view->pitch, view->heading, frame.data());
        // Reset while the records still hold the buffers, so neither global dangles after they
        // unload.
        height_map_ptr = nullptr;
        color_map_ptr = nullptr;
        const media::Palette palette = palette_of(color.record(), true);
        error = media::write_indexed_png(out, {320, 200, frame, &palette}, media::Dash::standard_output);
    }
    if (!error.empty())
        return fail("cannot write " + (out == "-" ? std::string("standard output") : out) + ": " + error);
    return 0;
}

}  // namespace maps_tool
