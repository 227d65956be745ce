/*
 * Reads an 8-bit BMP into a caller's record, checking the headers step by step before any pixel
 * memory is allocated, then flips the rows to top-down. Each refusal goes through Fail, which
 * words the reason in one shared buffer and closes the file; Load_Bitmap_File then copies that
 * buffer into a small table keyed by record, so a reason outlives later loads into other records.
 * Loading checks only that a file can be read; whether it has the size of a map is a separate
 * question, put to Bitmap_Is_Map afterwards. The shared buffer and table are plain statics without
 * locking, so loads must not run at the same time.
 */
#include "program/maps/bitmap.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Emptied at the start of each load and filled only by Fail, so an empty string means the last
// load succeeded.
static char load_failure[300];

// The reason of the last load into each of the last few records, so that a
// failure is told from the one load that met it.
enum { KEPT_FAILURES = 8 };
// Records are matched by address alone and never read through, so an entry may outlast its record.
static struct {
    const bitmap_file* record;
    char reason[sizeof load_failure];
} kept_failures[KEPT_FAILURES];
static int next_kept_failure = 0;

// Called after successes too, so that an old reason gives way to an empty one. A record already in
// the table keeps its slot, which leaves at most one entry per record. New records take slots in
// turn: the ninth different one goes to slot 0 and replaces the first.
static void Keep_Failure(const bitmap_file* record) {
    int slot = -1;
    for (int i = 0; i < KEPT_FAILURES; i++) {
        if (kept_failures[i].record == record) slot = i;
    }
    if (slot < 0) {
        slot = next_kept_failure;
        next_kept_failure = (next_kept_failure + 1) % KEPT_FAILURES;
    }
    kept_failures[slot].record = record;
    snprintf(kept_failures[slot].reason, sizeof kept_failures[slot].reason, "%s", load_failure);
}

static int Fail(int handle, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Returns 0 so that a caller can report and leave in one statement. A handle of -1 means there is
// nothing to close. The message is formatted before close, which could change errno.
static int Fail(int handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(load_failure, sizeof load_failure, format, args);
    va_end(args);
    if (handle >= 0) close(handle);
    return 0;
}

// What turns an image of another kind into a map.
#define CONVERT_HINT "; flyover-maps convert makes a flyable file of it"

const char* Bitmap_Load_Failure(void) { return load_failure; }

const char* Bitmap_Record_Failure(const bitmap_file* bitmap) {
    for (int i = 0; i < KEPT_FAILURES; i++) {
        if (kept_failures[i].record == bitmap) return kept_failures[i].reason;
    }
    return "";
}

// "a named pipe" for what is not a regular file.
static const char* File_Kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Other image files, by their first bytes.
static const char* Image_Kind(const unsigned char* bytes, long long count) {
    // The count is tested first because a short read fills only part of the header, and the bytes
    // after it are not from this file.
    if (count >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') return "PNG";
    if (count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "JPEG";
    return nullptr;
}

// Reads up to `count` bytes; the number read, or -1 on an error.
static long long Read_Fully(int handle, void* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // A read may deliver less than asked or be interrupted by a signal, so it is repeated from
        // where it stopped. End of file ends the loop with a short count, which callers treat as
        // truncation.
        const ssize_t got = read(handle, static_cast<char*>(into) + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

static const char* Compression_Name(DWORD compression) {
    switch (compression) {
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 3: return "bit fields";
    case 4: return "JPEG";
    case 5: return "PNG";
    default: return "unknown";
    }
}

static int Load_Bitmap(bitmap_file_ptr bitmap, const char* filename);

// Wraps Load_Bitmap so that every way out of it gets its reason kept. An array the record already
// holds is not freed, and an early failure leaves the pointer as it was, so pass a record whose
// buffer is null.
int Load_Bitmap_File(bitmap_file_ptr bitmap, const char* filename) {
    const int loaded = Load_Bitmap(bitmap, filename);
    Keep_Failure(bitmap);
    return loaded;
}

static int Load_Bitmap(bitmap_file_ptr bitmap, const char* filename) {
    load_failure[0] = '\0';
    // Only regular files are read: a pipe or a device would block, or
    // never end. The open itself does not wait for a pipe's writer.
    struct stat status;
    // Tested before the open, since merely opening a device can have effects. If stat itself
    // fails, the open below meets the error and reports it; directories get their own message
    // further down.
    if (stat(filename, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return Fail(-1, "%s, not a map file", File_Kind(status.st_mode));
    const int handle = open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (handle < 0) return Fail(-1, "cannot open: %s", strerror(errno));

    // Asks again about the file actually opened, because the name may have come to mean another
    // file since stat.
    if (fstat(handle, &status) != 0) return Fail(handle, "cannot read: %s", strerror(errno));
    if (S_ISDIR(status.st_mode)) return Fail(handle, "cannot read: %s", strerror(EISDIR));
    if (!S_ISREG(status.st_mode)) return Fail(handle, "%s, not a map file", File_Kind(status.st_mode));
    const long long file_size = status.st_size;

    // The headers and palette are read straight into the record, so a load that fails later leaves
    // them changed.
    const long long header_bytes = Read_Fully(handle, &bitmap->bitmapfileheader, sizeof(BITMAPFILEHEADER));
    if (header_bytes < 0) return Fail(handle, "cannot read: %s", strerror(errno));
    if (header_bytes == 0) return Fail(handle, "empty file, not a BMP file");
    // The letters B (0x42) and M (0x4D) read as a little-endian word give 0x4D42.
    if (header_bytes < 2 || bitmap->bitmapfileheader.bfType != 0x4D42) {
        const char* kind = Image_Kind(reinterpret_cast<const unsigned char*>(&bitmap->bitmapfileheader), header_bytes);
        if (kind) return Fail(handle, "a %s image, not a BMP file (no \"BM\" signature)" CONVERT_HINT, kind);
        return Fail(handle, "not a BMP file (no \"BM\" signature)");
    }
    if (header_bytes < static_cast<long long>(sizeof(BITMAPFILEHEADER)))
        return Fail(handle, "truncated: %lld bytes, a BMP file header needs 14", file_size);

    const long long info_bytes = Read_Fully(handle, &bitmap->bitmapinfoheader, sizeof(BITMAPINFOHEADER));
    // The palette is read only after a complete info header. Otherwise it counts as 0 bytes, and
    // the sum below falls short of 40 + 1024 = 1064.
    const long long palette_bytes = info_bytes == static_cast<long long>(sizeof(BITMAPINFOHEADER))
                                        ? Read_Fully(handle, bitmap->palette, sizeof bitmap->palette)
                                        : 0;
    if (info_bytes < 0 || palette_bytes < 0) return Fail(handle, "cannot read: %s", strerror(errno));
    if (info_bytes + palette_bytes < static_cast<long long>(sizeof(BITMAPINFOHEADER) + sizeof bitmap->palette))
        return Fail(handle, "truncated: %lld bytes, the headers and palette need 1078", file_size);

    // The file stores each colour blue first, so blue arrives in peRed and red in peBlue; the two
    // are exchanged.
    for (int index = 0; index < 256; index++) {
        const BYTE blue = bitmap->palette[index].peRed;
        bitmap->palette[index].peRed = bitmap->palette[index].peBlue;
        bitmap->palette[index].peBlue = blue;
        bitmap->palette[index].peFlags = 4;
    }

    const BITMAPINFOHEADER& info = bitmap->bitmapinfoheader;
    const std::int32_t width = static_cast<std::int32_t>(info.biWidth);
    const std::int32_t height = static_cast<std::int32_t>(info.biHeight);
    const DWORD image_size = info.biSizeImage;

    if (info.biBitCount != 8)
        return Fail(handle, "%u bit%s per pixel, a map must have 8" CONVERT_HINT,
                    static_cast<unsigned>(info.biBitCount), info.biBitCount == 1 ? "" : "s");
    if (info.biCompression != 0)
        return Fail(handle, "compressed (%s), a map must be uncompressed" CONVERT_HINT,
                    Compression_Name(info.biCompression));
    // A negative height is how BMP marks rows stored from the top. It is caught before the general
    // size test so that the message can say so.
    if (height < 0 && width > 0)
        return Fail(handle, "%dx%lld is stored top-down, a map must be stored bottom-up", width,
                    -static_cast<long long>(height));  // -INT32_MIN does not fit 32 bits
    if (width <= 0 || height <= 0) return Fail(handle, "%dx%d, a map must be 512x512", width, height);
    // Multiplied in 64 bits: 65536 x 65536 would not fit in 32.
    const long long pixels = static_cast<long long>(width) * height;
    // Said from the header alone: a file claiming a vast image (sparse, or
    // long for no reason) is not read to learn that it is no map.
    if (pixels > MAX_PIXEL_ARRAY_BYTES) return Fail(handle, "%dx%d, a map must be 512x512", width, height);
    // BMP allows 0 here for uncompressed images, but this loader finds the pixels by this size, so
    // it needs the real number.
    if (image_size == 0) return Fail(handle, "biSizeImage is 0, it must give the pixel array's size");
    // Guarantees that width x height bytes lie inside the array, which the row swap below relies
    // on. A larger size is accepted.
    if (image_size < pixels)
        return Fail(handle, "biSizeImage %u is less than %dx%d", static_cast<unsigned>(image_size), width, height);
    // 14 + 40 + 1024 = 1078 bytes come before the pixels, so a 512 x 512 map needs at least 1078 +
    // 262144 = 263222.
    const long long needed = 1078LL + image_size;
    // A legal BMP may store fewer than 256 colours; a map has all 256.
    const long long stored_palette = (static_cast<long long>(bitmap->bitmapfileheader.bfOffBits) - 54) / 4;
    // Comes before the plain truncation test to give the likelier cause. With 16 colours the
    // pixels start at 54 + 64 = 118, and (118 - 54) / 4 gives 16 stored entries.
    if (file_size < needed && info.biClrUsed > 0 && info.biClrUsed < 256 && stored_palette < 256)
        return Fail(handle, "a %u-colour palette, flyover needs 256" CONVERT_HINT,
                    static_cast<unsigned>(info.biClrUsed));
    if (file_size < needed)
        return Fail(handle, "truncated: %lld bytes, the headers and pixels need %lld", file_size, needed);
    // A small image can still declare a huge array, which the pixel count above does not catch.
    // This caps the allocation below.
    if (image_size > MAX_PIXEL_ARRAY_BYTES)
        return Fail(handle, "biSizeImage %u is larger than a map file's pixel array can be (%d bytes)",
                    static_cast<unsigned>(image_size), MAX_PIXEL_ARRAY_BYTES);

    // The pixel array is the last biSizeImage bytes of the file.
    if (lseek(handle, -static_cast<off_t>(image_size), SEEK_END) < 0)
        return Fail(handle, "cannot read: %s", strerror(errno));

    bitmap->buffer = new (std::nothrow) UCHAR[image_size];
    if (!bitmap->buffer) return Fail(handle, "out of memory for %u pixel bytes", static_cast<unsigned>(image_size));

    const long long pixel_bytes = Read_Fully(handle, bitmap->buffer, image_size);
    if (pixel_bytes != static_cast<long long>(image_size)) {
        // Saved first, because delete[] may change errno. It is used only when the read failed,
        // not when it merely came up short.
        const int error = errno;
        delete[] bitmap->buffer;
        bitmap->buffer = nullptr;
        if (pixel_bytes < 0) return Fail(handle, "cannot read: %s", strerror(error));
        return Fail(handle, "truncated: the pixel array ends after %lld of %u bytes", pixel_bytes,
                    static_cast<unsigned>(image_size));
    }

    // Bottom-up rows to top-down, in place: swap row i with row h - 1 - i.
    UCHAR* rows = bitmap->buffer;
    // Half the rows suffice, as each pass places two. For 512 rows, 256 passes swap 0 with 511 up
    // to 255 with 256; with an odd height the middle row stays put.
    for (std::int32_t i = 0; i < height / 2; i++) {
        UCHAR* top = rows + static_cast<std::size_t>(i) * width;
        UCHAR* bottom = rows + static_cast<std::size_t>(height - 1 - i) * width;
        for (std::int32_t x = 0; x < width; x++) {
            const UCHAR pixel = top[x];
            top[x] = bottom[x];
            bottom[x] = pixel;
        }
    }

    close(handle);
    return 1;
}

int Unload_Bitmap_File(bitmap_file_ptr bitmap) {
    if (bitmap->buffer) {
        delete[] bitmap->buffer;
        // Nulled so that a second unload does nothing and Bitmap_Is_Map sees the record as not
        // loaded.
        bitmap->buffer = nullptr;
    }
    return 1;
}

int Bitmap_Is_Map(const bitmap_file* bitmap, char* reason, std::size_t reason_size) {
    const std::int32_t width = static_cast<std::int32_t>(bitmap->bitmapinfoheader.biWidth);
    const std::int32_t height = static_cast<std::int32_t>(bitmap->bitmapinfoheader.biHeight);
    // Comes before the size test, since a failed load may have left valid-looking dimensions in
    // the headers.
    if (!bitmap->buffer) {
        snprintf(reason, reason_size, "not loaded");
        return 0;
    }
    if (width != MAP_SIZE || height != MAP_SIZE) {
        snprintf(reason, reason_size, "%dx%d, a map must be 512x512", width, height);
        return 0;
    }
    // Written without looking at reason_size, so the caller must provide at least one byte.
    reason[0] = '\0';
    return 1;
}

int Check_Map_File(const char* filename, char* reason, std::size_t reason_size) {
    // Static, so repeated checks reuse one slot of the kept reasons instead of pushing out other
    // records. It also means that two checks must not overlap.
    static bitmap_file probe;
    std::memset(&probe, 0, sizeof probe);
    if (!Load_Bitmap_File(&probe, filename)) {
        snprintf(reason, reason_size, "%s", Bitmap_Load_Failure());
        return 0;
    }
    // Must come before the unload, because a record without its array is judged not loaded.
    const int usable = Bitmap_Is_Map(&probe, reason, reason_size);
    Unload_Bitmap_File(&probe);
    return usable;
}
