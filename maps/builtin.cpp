/*
 * Stands in for the two map files when they cannot be opened. Builtin_Maps_Wanted() probes both
 * names and keeps the missing ones in a static buffer, which Load_Builtin_Maps() later prints in
 * its notice, so the probe belongs first. The loader unpacks the terrain, encodes heights and
 * colours as BMP files in memory and decodes those into the caller's records, which gives them the
 * headers and palette form that a real file would.
 */
#include "maps/builtin.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <span>
#include <unistd.h>
#include <vector>

#include "maps/builtin_data.h"
#include "media/bmp.h"
#include "terrain/terrain.h"

// The default names that could not be opened, for the notice.
static char missing_names[600];

static int Can_Open(const char* name) {
    // Without waiting for a writer, should the name be a pipe.
    const int handle = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (handle < 0) return 0;
    close(handle);
    return 1;
}

// Returns 1 when either name fails to open, and leaves missing_names alone when both succeed.
int Builtin_Maps_Wanted(const char* height_name, const char* color_name) {
    const int height_missing = !Can_Open(height_name);
    const int color_missing = !Can_Open(color_name);
    if (height_missing && color_missing)
        snprintf(missing_names, sizeof missing_names, "%s and %s", height_name, color_name);
    else if (height_missing || color_missing)
        snprintf(missing_names, sizeof missing_names, "%s", height_missing ? height_name : color_name);
    return height_missing || color_missing;
}

// Fills a record from the bytes of a whole BMP file the way Load_Bitmap_File
// reads one: headers as stored, palette to red-green-blue with peFlags 4,
// pixel rows top-down in an array of biSizeImage bytes.
static int Load_From_Bytes(bitmap_file_ptr bitmap, const std::vector<std::uint8_t>& file) {
    std::memcpy(&bitmap->bitmapfileheader, file.data(), sizeof(BITMAPFILEHEADER));
    std::memcpy(&bitmap->bitmapinfoheader, file.data() + sizeof(BITMAPFILEHEADER), sizeof(BITMAPINFOHEADER));
    std::memcpy(bitmap->palette, file.data() + sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER),
                sizeof bitmap->palette);
    for (int index = 0; index < 256; index++) {
        // BMP stores a palette entry as blue, green, red, so after the raw copy peRed holds blue
        // and the two are swapped.
        const BYTE blue = bitmap->palette[index].peRed;
        bitmap->palette[index].peRed = bitmap->palette[index].peBlue;
        bitmap->palette[index].peBlue = blue;
        bitmap->palette[index].peFlags = 4;
    }

    const DWORD image_size = bitmap->bitmapinfoheader.biSizeImage;
    const std::size_t width = bitmap->bitmapinfoheader.biWidth;
    const std::size_t height = bitmap->bitmapinfoheader.biHeight;
    // On success the record keeps this buffer; nothing here frees it.
    bitmap->buffer = new (std::nothrow) UCHAR[image_size];
    if (!bitmap->buffer) return 0;
    // The pixels are the last image_size bytes, stored bottom row first: with 512 rows, row 0
    // comes from stored row 511. Rows are stepped by `width` alone, which fits widths divisible by
    // 4, where BMP adds no padding.
    const std::uint8_t* stored = file.data() + file.size() - image_size;
    for (std::size_t row = 0; row < height; row++)
        std::memcpy(bitmap->buffer + row * width, stored + (height - 1 - row) * width, width);
    return 1;
}

int Load_Builtin_Maps(bitmap_file_ptr height, bitmap_file_ptr color) {
    // The terrain as the build generated it (terrain::generate of the seed).
    std::vector<std::uint8_t> unpacked(BUILTIN_UNPACKED);
    int loaded = Unpack_Builtin_Terrain(unpacked.data());
    if (loaded) {
        const std::span<const std::uint8_t> heights(unpacked.data(), BUILTIN_CELLS);
        const std::span<const std::uint8_t> colours(unpacked.data() + BUILTIN_CELLS, BUILTIN_CELLS);
        // The palette follows both maps, at byte 524288, three bytes a colour: index 5 starts at
        // 524303.
        const std::uint8_t* rgb = unpacked.data() + 2 * BUILTIN_CELLS;
        media::Palette palette;
        for (int index = 0; index < 256; index++)
            palette[index] = {rgb[3 * index], rgb[3 * index + 1], rgb[3 * index + 2]};
        const std::vector<std::uint8_t> height_file =
            media::encode_indexed_bmp({terrain::kSize, terrain::kSize, heights, &media::grey_palette()});
        const std::vector<std::uint8_t> color_file =
            media::encode_indexed_bmp({terrain::kSize, terrain::kSize, colours, &palette});
        loaded = Load_From_Bytes(height, height_file) && Load_From_Bytes(color, color_file);
    }
    fprintf(stderr, "flyover: no %s here; flying over the built-in terrain (seed %u)\n",
            missing_names[0] ? missing_names : "map files", static_cast<unsigned>(terrain::kDefaultSeed));
    return loaded;
}
