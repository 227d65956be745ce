// The map loader over arbitrary files: Load_Bitmap_File and the usability
// check must never crash, leak, read outside the file's bytes or keep a
// descriptor open; a failure leaves no pixel array behind, and a success
// holds exactly what the file says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "program/maps/bitmap.h"

namespace {

// One file per process, rewritten for every input.
const std::string& Input_Path() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p =
            std::string(dir && *dir ? dir : "/tmp") + "/flyover-fuzz-map-" + std::to_string(getpid()) + ".bmp";
        std::atexit([] { unlink(Input_Path().c_str()); });
        return p;
    }();
    return path;
}

void Write_Input(const std::uint8_t* data, std::size_t size) {
    const int fd = open(Input_Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put <= 0) std::abort();
        done += static_cast<std::size_t>(put);
    }
    close(fd);
}

// The lowest free descriptor: it moves if the loader left a file open.
int Lowest_Free_Descriptor() {
    const int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "map loader fuzz: %s\n", what);
        std::abort();
    }
}

// A reason is one short line of text.
void Require_One_Line(const char* text) {
    const std::size_t length = std::strlen(text);
    Require(length > 0 && length < 200, "the reason is empty or too long");
    for (std::size_t i = 0; i < length; ++i)
        Require(text[i] >= 0x20 && text[i] < 0x7F, "the reason is not one printable line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int free_descriptor = Lowest_Free_Descriptor();
    Write_Input(data, size);

    static bitmap_file record;
    std::memset(&record, 0, sizeof record);
    const int loaded = Load_Bitmap_File(&record, Input_Path().c_str());
    Require(Lowest_Free_Descriptor() == free_descriptor, "a descriptor was left open");

    if (!loaded) {
        Require(record.buffer == nullptr, "a failed load holds a pixel array");
        Require_One_Line(Bitmap_Load_Failure());
        return 0;
    }
    Require(record.buffer != nullptr, "a successful load holds no pixel array");
    Require(Bitmap_Load_Failure()[0] == '\0', "a successful load left a reason");
    const DWORD image_size = record.bitmapinfoheader.biSizeImage;
    Require(image_size > 0 && 1078ull + image_size <= size, "the pixel array is larger than the file allows");

    // The record against the file: headers as stored, the palette turned
    // to red-green-blue with flags 4, and the last biSizeImage bytes with
    // the first w x h of them turned top-down. Every byte of the array is
    // read, so the sanitizer sees its bounds.
    Require(std::memcmp(&record.bitmapfileheader, data, 14) == 0, "the file header differs from the file");
    Require(std::memcmp(&record.bitmapinfoheader, data + 14, 40) == 0, "the info header differs from the file");
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* stored = data + 54 + 4 * i;
        const PALETTEENTRY& entry = record.palette[i];
        Require(
            entry.peRed == stored[2] && entry.peGreen == stored[1] && entry.peBlue == stored[0] && entry.peFlags == 4,
            "a palette entry is not the file's colour");
    }
    const std::uint8_t* pixels = data + (size - image_size);
    const auto width = static_cast<std::int32_t>(record.bitmapinfoheader.biWidth);
    const auto height = static_cast<std::int32_t>(record.bitmapinfoheader.biHeight);
    Require(width >= 1 && height >= 1 && static_cast<long long>(width) * height <= image_size,
            "the rows run past the pixel array");
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < image_size; ++i) {
        const std::size_t from = i < w * h ? (h - 1 - i / w) * w + i % w : i;
        Require(record.buffer[i] == pixels[from], "a pixel is not where the file puts it");
    }

    char reason[256];
    if (Bitmap_Is_Map(&record, reason, sizeof reason)) {
        Require(record.bitmapinfoheader.biWidth == MAP_SIZE && record.bitmapinfoheader.biHeight == MAP_SIZE,
                "a map that is not 512x512 passed");
    } else {
        Require_One_Line(reason);
    }
    Unload_Bitmap_File(&record);
    Require(record.buffer == nullptr, "unloading kept the array");
    return 0;
}
