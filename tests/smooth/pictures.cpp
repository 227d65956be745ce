// Writes the README's pictures of the two views of one frame over the
// built-in terrain: the program's 320 x 200 picture as a 4:3 screen shows
// it, scaled up pixel for pixel (smooth-exact.png, 960 x 720), and the
// smooth view of the same camera at 1280 x 720 (smooth-view.png).
//
//   smooth-pictures DIRECTORY
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "program/render/render.h"
#include "smooth/smooth.h"
#include "terrain/terrain.h"

namespace {

bool write_png(const std::string& path, int width, int height, const std::vector<std::uint32_t>& argb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words, little-endian
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, argb.data(), width * 4, nullptr) != 0;
    if (!written) std::fprintf(stderr, "smooth-pictures: cannot write %s: %s\n", path.c_str(), image.message);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: smooth-pictures DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    terrain::Maps maps = terrain::generate(terrain::kDefaultSeed);
    smooth::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = 0xff000000u | std::uint32_t{maps.palette[i].red} << 16 |
                     std::uint32_t{maps.palette[i].green} << 8 | maps.palette[i].blue;
    // The program's start view: the map's middle, altitude 700, pitch 80, heading 480.
    const int x = 256, y = 256, z = 700, pitch = 80, heading = 480;

    Build_Tables();
    height_map_ptr = maps.heights.data();
    color_map_ptr = maps.colors.data();
    std::vector<UCHAR> frame(320 * 200, 0);
    Render_Terrain(x, y, z, pitch, heading, frame.data());
    const int exact_width = 960, exact_height = 720;
    std::vector<std::uint32_t> exact(std::size_t(exact_width) * exact_height);
    for (int row = 0; row < exact_height; ++row)
        for (int column = 0; column < exact_width; ++column)
            exact[std::size_t(row) * exact_width + std::size_t(column)] =
                palette[frame[std::size_t(row * 200 / exact_height) * 320 + std::size_t(column * 320 / exact_width)]];

    const smooth::Size size{1280, 720};
    std::vector<std::uint32_t> view(std::size_t(size.width) * std::size_t(size.height));
    smooth::Renderer renderer;
    renderer.set_maps({maps.heights, maps.colors}, palette);
    renderer.draw(smooth::camera_of(x, y, z, pitch, heading), size, {320, 240}, view.data(), size.width);

    const bool written = write_png(directory + "/smooth-exact.png", exact_width, exact_height, exact) &&
                         write_png(directory + "/smooth-view.png", size.width, size.height, view);
    return written ? 0 : 1;
}
