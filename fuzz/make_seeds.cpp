// Writes the fuzzers' seed corpora: make_seeds DIR fills DIR/map_loader,
// DIR/keyscript, DIR/image and DIR/elevation with small inputs that reach the parsers'
// interesting paths: valid files, truncated ones, each header field at its
// edges, and well-formed and broken key scripts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "tests/support/bmp.h"
#include "tests/support/elevation_files.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing_support::BmpSpec;
using testing_support::make_bmp;
using testing_support::put16;
using testing_support::put32;

namespace {

// Fills one folder for each of four fuzzers. main empties and recreates a folder, then calls the
// builder paired with it, which makes its inputs from fixed patterns, so every run asks for the
// same seeds. Most inputs are built in memory by the test-support helpers or stb_image_write and
// reach the disk through Save; the TIFF files are written directly by write_tiff. File names tell
// which case a seed covers.
void Save(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    testing_support::write_file(dir / name, bytes);
}

void Save_Text(const fs::path& dir, const std::string& name, const std::string& text) {
    Save(dir, name, Bytes(text.begin(), text.end()));
}

// Gives pixel i the value i * 13 modulo 256, so pixel 20 holds 260 - 256 = 4. Both sides must be
// positive, as their product sizes the pixel array; a negative height has to be set afterwards.
BmpSpec Small(std::int32_t w, std::int32_t h) {
    BmpSpec s;
    s.width = w;
    s.height = h;
    s.stored_pixels.resize(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < s.stored_pixels.size(); ++i) s.stored_pixels[i] = std::uint8_t(i * 13);
    return s;
}

// Offsets count from the start of the file: 14 bytes of file header, then 40 of info header.
struct Field {
    const char* name;
    std::size_t offset;
    int size;  // 2 or 4
};

// In file order and without holes: each offset plus its size is the next offset, and the last
// field ends at 54. The truncated seeds rely on this to cut exactly between fields.
constexpr Field kFields[] = {
    {"bfType", 0, 2},           {"bfSize", 2, 4},           {"bfReserved1", 6, 2},    {"bfReserved2", 8, 2},
    {"bfOffBits", 10, 4},       {"biSize", 14, 4},          {"biWidth", 18, 4},       {"biHeight", 22, 4},
    {"biPlanes", 26, 2},        {"biBitCount", 28, 2},      {"biCompression", 30, 4}, {"biSizeImage", 34, 4},
    {"biXPelsPerMeter", 38, 4}, {"biYPelsPerMeter", 42, 4}, {"biClrUsed", 46, 4},     {"biClrImportant", 50, 4},
};

// Starts with full-size maps, then varies one 16 x 16 file, which keeps the many header and
// truncation seeds small.
void Map_Seeds(const fs::path& dir) {
    // Whole maps: the usable one, and ones the usability check turns down.
    Save(dir, "map-512x512.bmp", testing_support::make_map([](int x, int y) { return (x ^ y) & 0xFF; }));
    BmpSpec tail;
    tail.tail = {1, 2, 3, 4, 5};
    Save(dir, "map-tail.bmp", make_bmp(tail));
    BmpSpec gap;
    gap.gap.assign(64, 0xEE);
    // 1078 is 14 + 40 bytes of headers plus 256 palette entries of 4 bytes. The filler moves the
    // pixels to 1142, so a reader that ignores the offset field would take filler for pixels.
    gap.off_bits = 1078 + 64;
    Save(dir, "map-gap.bmp", make_bmp(gap));
    // One row short of a usable map.
    Save(dir, "map-512x511.bmp", make_bmp(Small(512, 511)));
    BmpSpec truncated_map;
    Bytes cut = make_bmp(truncated_map);
    // Only the last byte goes; the header still describes the complete file.
    cut.resize(cut.size() - 1);
    Save(dir, "map-truncated-pixel.bmp", cut);

    // Small files that load, with every header field at its edges.
    const Bytes base = make_bmp(Small(16, 16));
    Save(dir, "small-16x16.bmp", base);
    Save(dir, "small-2x3.bmp", make_bmp(Small(2, 3)));
    Save(dir, "small-1x1.bmp", make_bmp(Small(1, 1)));
    // Besides small counts these hold the info header's size (40), the values around the map side,
    // the usual pixel offset (1078), the pixel count of a map (262144), and the largest, the most
    // negative and the -1 patterns of a signed 32-bit field.
    const std::uint32_t edges32[] = {0,   1,   2,    8,      40,          255,         256,        511,
                                     512, 513, 1078, 262144, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    // 0x4D42 is the "BM" signature as a little-endian word; on bfType it leaves the file valid.
    const std::uint16_t edges16[] = {0, 1, 4, 8, 16, 24, 32, 0x4D42, 0x7FFF, 0x8000, 0xFFFF};
    // Eleven fields of 4 bytes with 15 values and five of 2 bytes with 11 values make 220 files.
    for (const Field& field : kFields) {
        if (field.size == 4) {
            for (const std::uint32_t v : edges32) {
                // A fresh copy each time, so no file has more than one field changed.
                Bytes b = base;
                put32(b, field.offset, v);
                Save(dir, std::string("edge-") + field.name + "-" + std::to_string(v) + ".bmp", b);
            }
        } else {
            for (const std::uint16_t v : edges16) {
                Bytes b = base;
                put16(b, field.offset, v);
                Save(dir, std::string("edge-") + field.name + "-" + std::to_string(v) + ".bmp", b);
            }
        }
    }
    // A header field on its own: truncated at every field boundary.
    for (const Field& field : kFields) {
        // The field itself is left out too: the cut before bfType is an empty file, the one before
        // biSize has 14 bytes.
        Bytes b(base.begin(), base.begin() + std::ptrdiff_t(field.offset));
        Save(dir, std::string("cut-before-") + field.name + ".bmp", b);
    }
    // Cuts on both sides of each boundary: 54 ends the headers, 55 leaves one palette byte, 1078
    // ends the palette, 1079 leaves one pixel.
    for (const std::size_t at : {std::size_t(1), std::size_t(54), std::size_t(55), std::size_t(1077), std::size_t(1078),
                                 std::size_t(1079), base.size() - 1}) {
        Save(dir, "cut-at-" + std::to_string(at) + ".bmp", Bytes(base.begin(), base.begin() + std::ptrdiff_t(at)));
    }
    Save(dir, "empty.bmp", {});
    // Shapes the loader turns down or must bound: top-down, compressed,
    // other depths, an array size beyond the file.
    BmpSpec top_down = Small(16, 16);
    // A negative height marks rows stored from the top. It is set after Small has sized the pixels
    // for 16 rows.
    top_down.height = -16;
    Save(dir, "top-down.bmp", make_bmp(top_down));
    // Only the declared depth changes; the 256 pixel bytes stay. At 24 bits the header asks for
    // 768 bytes, at 1 bit for 64 with padded rows, so the data is too short in one case and too
    // long in the other.
    for (const std::uint16_t bits : {1, 4, 24, 32}) {
        BmpSpec s = Small(16, 16);
        s.bit_count = bits;
        Save(dir, "bits-" + std::to_string(bits) + ".bmp", make_bmp(s));
    }
    // The standard codes for RLE8, RLE4 and bit fields, over pixels that are still plain bytes.
    for (const std::uint32_t compression : {1u, 2u, 3u}) {
        BmpSpec s = Small(16, 16);
        s.compression = compression;
        Save(dir, "compression-" + std::to_string(compression) + ".bmp", make_bmp(s));
    }
    BmpSpec larger = Small(16, 16);
    // Claims 356 bytes where 256 are stored.
    larger.size_image = 16 * 16 + 100;
    Save(dir, "size-image-past-file.bmp", make_bmp(larger));
    BmpSpec smaller = Small(16, 16);
    // Claims 240 bytes, one row less than the dimensions need.
    smaller.size_image = 16 * 15;
    Save(dir, "size-image-below-pixels.bmp", make_bmp(smaller));
}

// Mixes well-formed scripts with broken ones, so that the fuzzer starts with both the parser's
// results and its errors.
void Script_Seeds(const fs::path& dir) {
    Save_Text(dir, "every-name.keys",
              "# every key by name\n1 +esc -esc\n2 +a -a +z -z\n3 +space -space\n4 +up +pgup +left +right\n"
              "5 -up -pgup -left -right +down +pgdn -down -pgdn\n");
    // Ends with the largest signed 32-bit number as a frame; frame-huge.keys holds the next one,
    // and then a number too long for 64 bits.
    Save_Text(dir, "raw-bytes.keys", "1 0xe0 0x4b\n10 0xE0 0xcb 0x00 0xff\n2147483647 0x01\n");
    Save_Text(dir, "spacing.keys", "  7\t+left\t-left  \r\n\n#\n   # indented comment\n8 +up\r\n");
    // Frame 20 appears twice with 5 between, while the key-script fuzzer demands strictly rising
    // frames from any script that is accepted.
    Save_Text(dir, "merged-frames.keys", "20 +a\n5 +z\n20 -a\n");
    Save_Text(dir, "no-newline.keys", "3 +pgup");
    Save_Text(dir, "empty.keys", "");
    Save_Text(dir, "bad-name.keys", "1 +jump\n");
    // 0x100 is one more than a byte can hold, and g is not a hexadecimal digit.
    Save_Text(dir, "bad-byte.keys", "1 0x100\n2 0xg1\n");
    Save_Text(dir, "frame-zero.keys", "0 +a\n");
    Save_Text(dir, "frame-huge.keys", "2147483648 +a\n99999999999999999999999 +a\n");
    Save_Text(dir, "no-events.keys", "12\n");
    Save_Text(dir, "bad-frame.keys", "-1 +a\n1x +a\n+a 1\n");
    // Listed byte by byte, since a string made from a literal would end at the zero.
    Save(dir, "nul.keys", Bytes{'1', ' ', '+', 'a', 0, '\n'});
    Save_Text(dir, "long-line.keys", "1" + std::string(5000, ' ') + "+left " + std::string(3000, 'x') + "\n");
}

// stb_image_write hands its output to a callback.
void Append(void* context, void* data, int size) {
    // The context is the Bytes object whose address went to the writer. Output may come in several
    // pieces, so each is added at the end.
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Covers one to four channels in each of four formats. The odd 5 x 3 size gives rows that BMP must
// pad at three channels: 15 bytes become 16.
void Image_Seeds(const fs::path& dir) {
    const int w = 5, h = 3;
    for (const int comp : {1, 2, 3, 4}) {
        std::vector<std::uint8_t> pixels(std::size_t(w * h * comp));
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 37);
        const std::string suffix = "-" + std::to_string(comp) + "c";
        Bytes png, bmp, tga, jpg;
        stbi_write_png_to_func(Append, &png, w, h, comp, pixels.data(), w * comp);
        Save(dir, "image" + suffix + ".png", png);
        stbi_write_bmp_to_func(Append, &bmp, w, h, comp, pixels.data());
        Save(dir, "image" + suffix + ".bmp", bmp);
        // A global switch of stb_image_write: one and three channels are run-length coded, two and
        // four are not.
        stbi_write_tga_with_rle = comp % 2;
        stbi_write_tga_to_func(Append, &tga, w, h, comp, pixels.data());
        Save(dir, "image" + suffix + ".tga", tga);
        stbi_write_jpg_to_func(Append, &jpg, w, h, comp, pixels.data(), 80);
        Save(dir, "image" + suffix + ".jpg", jpg);
    }
    std::vector<float> hdr_pixels(std::size_t(w * h * 3), 0.5f);
    Bytes hdr;
    stbi_write_hdr_to_func(Append, &hdr, w, h, 3, hdr_pixels.data());
    Save(dir, "image.hdr", hdr);
    // An 8-bit map as the converter may be given it.
    Save(dir, "indexed-16x16.bmp", make_bmp(Small(16, 16)));
    Save_Text(dir, "grey.pgm", "P5\n3 2\n255\n\x01\x02\x03\x04\x05\x06");
    // The explicit length keeps the zero byte in the pixel: 11 characters of header and 3 colour
    // bytes make 14.
    Save_Text(dir, "colour.ppm", std::string("P6 1 1 255 \xff\x80\x00", 14));
    // Spelled out by hand because stb_image_write has no GIF writer.
    static const std::uint8_t gif[] = {'G',  'I', 'F', '8', '9', 'a',  1, 0, 1, 0,   0x80, 0, 0,   0xFF, 0xFF,
                                       0xFF, 0,   0,   0,   '!', 0xF9, 4, 1, 0, 0,   0,    0, ',', 0,    0,
                                       0,    0,   1,   0,   1,   0,    0, 2, 2, 'D', 1,    0, ';'};
    Save(dir, "pixel.gif", Bytes(std::begin(gif), std::end(gif)));
}

// The layouts vary sample type, width in bits, compression, and strips against tiles; 20 x 18 does
// not divide evenly into tiles of 16, so the edge tiles are only partly used.
void Elevation_Seeds(const fs::path& dir) {
    using testing_support::TiffLayout;
    const struct {
        const char* name;
        TiffLayout layout;
    } rasters[] = {
        {"float32-strips.tif", {9, 7, 32, SAMPLEFORMAT_IEEEFP, 1, 0, COMPRESSION_NONE, "-9999"}},
        {"float64.tif", {5, 3, 64, SAMPLEFORMAT_IEEEFP, 1, 0, COMPRESSION_NONE, nullptr}},
        {"int16-tiles-deflate.tif", {20, 18, 16, SAMPLEFORMAT_INT, 1, 16, COMPRESSION_ADOBE_DEFLATE, "-32768"}},
        {"uint16-lzw.tif", {9, 7, 16, SAMPLEFORMAT_UINT, 1, 0, COMPRESSION_LZW, nullptr}},
        {"uint8-packbits.tif", {9, 7, 8, SAMPLEFORMAT_UINT, 1, 0, COMPRESSION_PACKBITS, nullptr}},
        {"int32.tif", {4, 4, 32, SAMPLEFORMAT_INT, 1, 0, COMPRESSION_NONE, nullptr}},
        {"rgb.tif", {4, 4, 8, SAMPLEFORMAT_UINT, 3, 0, COMPRESSION_NONE, nullptr}},
    };
    for (const auto& r : rasters) {
        // Counts samples, not cells: the 4 x 4 raster with three samples each needs 48.
        std::vector<double> values(std::size_t(r.layout.width * r.layout.height * r.layout.samples_per_pixel));
        // Staying within 0 to 49 lets the same pattern fit every sample type, 8-bit ones included.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = double(i % 50);
        // Puts one void in the third sample, so the file really contains the no-data value it
        // declares.
        if (r.layout.no_data) values[2] = std::stod(r.layout.no_data);
        testing_support::write_tiff((dir / r.name).string(), r.layout, values);
    }
}

}  // namespace

// Returns 2 for a wrong argument count, before anything on disk is touched.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    const struct {
        const char* name;
        void (*make)(const fs::path&);
    } corpora[] = {
        {"map_loader", Map_Seeds}, {"keyscript", Script_Seeds}, {"image", Image_Seeds}, {"elevation", Elevation_Seeds}};
    for (const auto& corpus : corpora) {
        const fs::path dir = root / corpus.name;
        std::error_code ec;
        // Removes the whole folder, including any inputs a fuzzer has added to it, so keep those
        // elsewhere. A failure here is ignored, whereas create_directories below throws if the
        // folder cannot be made.
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        corpus.make(dir);
    }
    return 0;
}
