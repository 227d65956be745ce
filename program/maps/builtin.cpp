#include "program/maps/builtin.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <vector>

#include "program/maps/builtin_data.h"

// The default names that could not be opened, for the notice.
static char missing_names[600];

static int Can_Open(const char* name) {
    // Without waiting for a writer, should the name be a pipe.
    const int handle = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (handle < 0) return 0;
    close(handle);
    return 1;
}

int Builtin_Maps_Wanted(const char* height_name, const char* color_name) {
    const int height_missing = !Can_Open(height_name);
    const int color_missing = !Can_Open(color_name);
    if (height_missing && color_missing)
        snprintf(missing_names, sizeof missing_names, "%s and %s", height_name, color_name);
    else if (height_missing || color_missing)
        snprintf(missing_names, sizeof missing_names, "%s", height_missing ? height_name : color_name);
    return height_missing || color_missing;
}

void Add_Builtin_Rows(UCHAR* unpacked) {
    for (int index = BUILTIN_ROW; index < BUILTIN_UNPACKED; index++)
        unpacked[index] = static_cast<UCHAR>(unpacked[index] + unpacked[index - BUILTIN_ROW]);
}

// Fills a record from the bytes of a whole BMP file the way Load_Bitmap_File
// reads one: headers as stored, palette to red-green-blue with peFlags 4,
// pixel rows top-down in an array of biSizeImage bytes.
static int Load_From_Bytes(bitmap_file_ptr bitmap, const UCHAR* file, std::size_t file_size) {
    std::memcpy(&bitmap->bitmapfileheader, file, sizeof(BITMAPFILEHEADER));
    std::memcpy(&bitmap->bitmapinfoheader, file + sizeof(BITMAPFILEHEADER), sizeof(BITMAPINFOHEADER));
    std::memcpy(bitmap->palette, file + sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER), sizeof bitmap->palette);
    for (int index = 0; index < 256; index++) {
        const BYTE blue = bitmap->palette[index].peRed;
        bitmap->palette[index].peRed = bitmap->palette[index].peBlue;
        bitmap->palette[index].peBlue = blue;
        bitmap->palette[index].peFlags = 4;
    }

    const DWORD image_size = bitmap->bitmapinfoheader.biSizeImage;
    const std::size_t width = bitmap->bitmapinfoheader.biWidth;
    const std::size_t height = bitmap->bitmapinfoheader.biHeight;
    bitmap->buffer = new (std::nothrow) UCHAR[image_size];
    if (!bitmap->buffer) return 0;
    const UCHAR* stored = file + file_size - image_size;
    for (std::size_t row = 0; row < height; row++)
        std::memcpy(bitmap->buffer + row * width, stored + (height - 1 - row) * width, width);
    return 1;
}

int Load_Builtin_Maps(bitmap_file_ptr height, bitmap_file_ptr color) {
    // The two map files as the build generated them (terrain::generate of the seed).
    std::vector<UCHAR> unpacked(BUILTIN_UNPACKED);
    const int loaded = Unpack_Builtin_Terrain(unpacked.data()) &&
                       Load_From_Bytes(height, unpacked.data(), BUILTIN_FILE_BYTES) &&
                       Load_From_Bytes(color, unpacked.data() + BUILTIN_FILE_BYTES, BUILTIN_FILE_BYTES);
    fprintf(stderr, "flyover: no %s here; flying over the built-in terrain (seed %d)\n",
            missing_names[0] ? missing_names : "map files", int{BUILTIN_SEED});
    return loaded;
}
