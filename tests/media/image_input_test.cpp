/*
 * Builds small image files in memory or in a temporary directory, passes them to the media
 * readers, and checks the pixels or the error text that comes back. The readers return a string
 * that is empty on success and fill an output argument with the image, so a test asserts on the
 * string before it looks at the image. Helpers at namespace level assemble PNG, BMP, TGA and PNM
 * bytes by hand or through libpng, which lets a test place a length, a cut or a bad byte exactly.
 * Decoded samples sit in a variant whose alternative 0 holds 8-bit and alternative 1 holds 16-bit
 * values, hence the checks of bits() before several reads of it. The tests share no mutable state
 * and can run in any order.
 */
#include "media/image_input.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "media/bmp.h"
#include "tests/support/bmp.h"
#include "tests/support/files.h"
#include "tests/support/jpeg.h"
#include "tests/support/png.h"

namespace {

using testing_support::make_jpeg;
using testing_support::TempDir;
using testing_support::write_file;
using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The left operand is taken by value, so a header can be joined to pixels without changing the
// vector it came from.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The limit is on digits, not on value: 123456789 has nine and passes, while 0000000255 has ten
// and is turned down although it means 255. Tabs, carriage returns and comments between the
// numbers do not hide a long one.
TEST(PnmHeaderNumbersFit, TurnsDownNumbersOfTenDigits) {
    struct Case {
        const char* header;
        bool fits;
    };
    const Case cases[] = {
        {"P5\n123456789 1\n255\n", true},
        {"P6 1 1 65535 ", true},
        {"P5\n1234567890 1\n255\n", false},
        {"P5 1 # a comment 1234567890\n9999999999 255\n", false},
        {"P6\t1\t1\n0000000255\n", false},
        {"P5\r\n#\r\n1 1\r\n12345678901234567890", false},
        {"P2\n1234567890 1\n255\n", true},  // plain PNM: stb_image does not read it
        {"PNG", true},
    };
    for (const Case& c : cases) EXPECT_EQ(media::pnm_header_numbers_fit(text(c.header)), c.fits) << c.header;
}

// A 1x1 grey PNG whose one data chunk declares `length` bytes and holds two.
Bytes png_with_idat_length(std::uint32_t length) {
    // The signature, then an IHDR chunk of 13 data bytes: width 1, height 1, 8 bits a sample, and
    // zeros for grey, deflate, standard filtering and no interlacing.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
                 0,    0,   1,   0,   0,    0,    1,    8,    0, 0, 0, 0,  0,   0,   0,   0};
    // PNG stores chunk lengths with the high byte first, so 0x7FFFFFFF is written as 7F FF FF FF.
    // The two data bytes are a zlib header, and the file stops right after them.
    const Bytes idat = {std::uint8_t(length >> 24),
                        std::uint8_t(length >> 16),
                        std::uint8_t(length >> 8),
                        std::uint8_t(length),
                        'I',
                        'D',
                        'A',
                        'T',
                        0x78,
                        0x01};
    png.insert(png.end(), idat.begin(), idat.end());
    return png;
}

// A gentle slope, because JPEG is lossy and sharp edges would stray further than the tolerance
// used below. Over 24x16 pixels and three channels the largest value is 40 + 46 + 45 + 40 = 171,
// which fits a byte. Larger pictures made from it are checked for acceptance or refusal only, not
// for their values.
int smooth(int x, int y, int c) { return 40 + x * 2 + y * 3 + c * 20; }

TEST(DecodeImage, JpegInEveryCodingComesBackNearItsSamples) {
    const struct {
        const char* name;
        int channels;
        bool progressive, arithmetic;
    } cases[] = {
        {"grey", 1, false, false},
        {"rgb", 3, false, false},
        {"progressive", 3, true, false},
        {"arithmetic", 1, false, true},  // a coding stb_image does not read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = make_jpeg(24, 16, c.channels, smooth, c.progressive, c.arithmetic);
        media::Image image;
        ASSERT_EQ(media::decode_image("photo.jpg", jpeg, image), "");
        ASSERT_EQ(image.width, 24);
        ASSERT_EQ(image.height, 16);
        ASSERT_EQ(image.channels, c.channels);
        // std::get throws when the variant holds the other alternative, so the sample width is
        // settled before the samples are fetched.
        ASSERT_EQ(image.bits(), 8);
        const auto& samples = std::get<0>(image.samples);
        // Samples are interleaved by pixel, rows from the top. In the rgb case x 2, y 1, channel 1
        // is at (24 + 2) * 3 + 1 = 79 and should be near 40 + 4 + 3 + 20 = 67.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                for (int ch = 0; ch < c.channels; ++ch)
                    ASSERT_NEAR(samples[std::size_t((y * 24 + x) * c.channels + ch)], smooth(x, y, ch), 6)
                        << x << "," << y;
    }
}

// PNG chunks are checked as libpng checks them: a data chunk whose CRC is
// wrong is refused (stb_image took it).
TEST(DecodeImage, PngWithABadChecksumIsRefused) {
    TempDir dir;
    const auto path = dir / "grey.png";
    ASSERT_TRUE(testing_support::write_grey_png(path, 3, 2, 8, {1, 2, 3, 4, 5, 6}));
    // This local hides the text() helper inside the test. It stays unmodified and serves for
    // searching, while the byte copy is the one that gets damaged; offsets found in one hold for
    // the other.
    const std::string text = testing_support::read_file(path);
    Bytes png(text.begin(), text.end());
    media::Image image;
    // The untouched file must decode first, so that the refusal further down can only come from
    // the one byte changed in between.
    ASSERT_EQ(media::decode_image("grey.png", png, image), "");
    EXPECT_EQ(std::get<0>(image.samples), (Bytes{1, 2, 3, 4, 5, 6}));
    const std::size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // A chunk is a four-byte length, a four-byte type, the data and a CRC. The length therefore
    // ends just before the type name, and the CRC starts four bytes plus that length after the
    // name begins.
    const std::size_t length = (std::size_t(png[idat - 4]) << 24) | (std::size_t(png[idat - 3]) << 16) |
                               (std::size_t(png[idat - 2]) << 8) | png[idat - 1];
    png[idat + 4 + length] ^= 0xFF;  // the chunk's CRC
    const std::string error = media::decode_image("grey.png", png, image);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; the rest of the message is the decoder's own wording.
    EXPECT_EQ(error.rfind("grey.png: not a readable image (", 0), 0u) << error;
    EXPECT_NE(error.find("CRC"), std::string::npos) << error;
}

TEST(DecodeImage, SixteenBitPngKeepsItsSamples) {
    TempDir dir;
    const auto path = dir / "deep.png";
    // 0x0102 would come back as 0x0201 if the two bytes were swapped, and 0x00FF would vanish if
    // only high bytes were kept.
    const std::vector<std::uint16_t> samples = {0x0102, 0xFFFF, 0x0000, 0x1234, 0x8000, 0x00FF};
    ASSERT_TRUE(testing_support::write_grey_png(path, 3, 2, 16, samples));
    media::Image image;
    ASSERT_EQ(media::read_image(path.string(), image), "");
    EXPECT_EQ(image.channels, 1);
    ASSERT_EQ(image.bits(), 16);
    EXPECT_EQ(std::get<1>(image.samples), samples);
}

// A PNG of 8-bit samples f(x, y, channel) in 1 to 4 channels, interlaced
// (Adam7) or not, written by libpng itself.
template <typename F>
void write_png(const std::filesystem::path& path, int width, int height, int channels, bool interlaced, F f) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A failed assertion returns from this helper alone, not from the test that called it, and it
    // needs the void return type.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // Indexed by channel count less one, so channels must be 1 to 4; three channels pick types[2],
    // RGB.
    const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA};
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, types[channels - 1],
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    Bytes pixels(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Each row pointer refers into the one pixel buffer. libpng keeps these pointers rather
        // than copying the rows, so both vectors have to live until the write is done.
        rows[std::size_t(y)] = pixels.data() + std::size_t(y) * std::size_t(width) * std::size_t(channels);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) rows[std::size_t(y)][x * channels + c] = std::uint8_t(f(x, y, c));
    }
    png_set_rows(png, info, rows.data());
    // Writes the header, the pixels and the end chunk in one go, and splits the rows into Adam7
    // passes itself when the header asks for them.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers; the callers open the same path right afterwards
    // and need the whole file there.
    std::fclose(file);
}

TEST(ReadImage, InterlacedPngReadsAsItsPlainTwin) {
    TempDir dir;
    const auto pattern = [](int x, int y, int c) { return (x * 37 + y * 11 + c * 5) % 256; };
    // Neither 13 nor 9 is a multiple of 8, the size of an Adam7 tile, so the passes also have to
    // cope with partly filled tiles.
    write_png(dir / "plain.png", 13, 9, 3, false, pattern);
    write_png(dir / "adam7.png", 13, 9, 3, true, pattern);
    media::Image plain, adam7;
    ASSERT_EQ(media::read_image((dir / "plain.png").string(), plain), "");
    ASSERT_EQ(media::read_image((dir / "adam7.png").string(), adam7), "");
    ASSERT_EQ(plain.channels, 3);
    EXPECT_EQ(std::get<0>(adam7.samples), std::get<0>(plain.samples));
    // Equal twins could both be wrong in the same way, so the very last sample is checked against
    // the pattern: index (104 + 12) * 3 + 2 = 350 of 351, value 542 % 256 = 30.
    EXPECT_EQ(std::get<0>(plain.samples)[(8 * 13 + 12) * 3 + 2], pattern(12, 8, 2));
}

// An image wider than the grid comes as block means: 4100 pixels a row are
// 1367 blocks of three for colour (2048 at most; the last of two) and 2050
// of two for luminance (4096 at most).
TEST(ReadShrunkImage, AnImageWiderThanTheGridComesAsBlockMeans) {
    TempDir dir;
    const auto path = dir / "wide.png";
    // Columns alternate by 100, so a mean over the wrong columns shows up at once. The largest
    // value is 100 + 10 + 2 = 112, so nothing wraps in a byte.
    const auto pattern = [](int x, int y, int c) { return x % 2 * 100 + y * 10 + c; };
    write_png(path, 4100, 2, 3, false, pattern);

    media::ShrunkImage colour;
    ASSERT_EQ(media::read_shrunk_image(path.string(), media::ImageView::rgba, colour), "");
    EXPECT_EQ(colour.step, 3);
    ASSERT_EQ(colour.width, 1367);
    // The step applies to both directions: the two rows fit into one block three rows high. A
    // block is divided by the pixels it really holds, six here and not nine.
    ASSERT_EQ(colour.height, 1);
    ASSERT_EQ(colour.channels, 4);
    // Block 0: x 0, 1, 2 (100 once in three) over rows 0 and 1 (0 and 10).
    EXPECT_FLOAT_EQ(colour.samples[0], (2 * 100.0f + 3 * 10) / 6);
    // Index 2 is blue, where the pattern adds 2 to each pixel and so to the mean. Index 3 is
    // alpha, full because the file has none.
    EXPECT_FLOAT_EQ(colour.samples[2], (2 * 100.0f + 3 * 10) / 6 + 2);
    EXPECT_FLOAT_EQ(colour.samples[3], 255);
    // The last block holds x 4098 and 4099 alone.
    EXPECT_FLOAT_EQ(colour.samples[1366 * 4], (2 * 100.0f + 2 * 10) / 4);

    media::ShrunkImage grey;
    ASSERT_EQ(media::read_shrunk_image(path.string(), media::ImageView::luminance, grey), "");
    EXPECT_EQ(grey.step, 2);
    ASSERT_EQ(grey.width, 2050);
    ASSERT_EQ(grey.height, 1);
    // The weights add up to 256, so the shift by 8 keeps the range of the samples. Each pixel is
    // rounded down before the mean is taken: block 7 averages 0, 100, 10 and 110 to 55.
    const auto luma = [&](int x, int y) {
        return float((pattern(x, y, 0) * 77 + pattern(x, y, 1) * 150 + pattern(x, y, 2) * 29) >> 8);
    };
    EXPECT_FLOAT_EQ(grey.samples[7], (luma(14, 0) + luma(15, 0) + luma(14, 1) + luma(15, 1)) / 4);
}

// The error is the expected start of the message, which lets a case leave out the part worded by a
// decoding library.
struct Rejected {
    const char* name;
    Bytes data;
    std::string error;
};

TEST(DecodeImage, RejectsWithOneLineNamingTheFile) {
    // The cut JPEG announces a Huffman table segment of 0x0113 = 275 bytes and ends three bytes
    // later. The last PNM keeps each side within 16384 but has 16384 * 4097 = 67125248 pixels, so
    // it meets the limit on the total and not the one on the sides.
    const Rejected cases[] = {
        {"empty.png", {}, "empty.png: not a readable image (empty file)"},
        {"cut.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x13, 0x00, 0xFF, 0xFF},
         "cut.jpg: truncated: the file ends before its image does"},
        {"chunk.png", png_with_idat_length(0x7FFFFFFF), "chunk.png: not a readable image ("},
        {"cut.png", png_with_idat_length(2), "cut.png: not a readable image ("},
        {"big.jpg", make_jpeg(20000, 1, 1, smooth), "big.jpg: 20000x1 is too large (at most 16384 pixels a side)"},
        {"moving.gif", text("GIF89a") + Bytes(20, 0),
         "moving.gif: not a readable image (a GIF file; PNG, JPEG, BMP, TGA and PNM are read)"},
        {"notes.txt", text("hello\n"), "notes.txt: not a readable image ("},
        // Headers alone, no pixels: turned down before any decoding.
        {"photo.pgm", text("P5\n20000 20000\n255\n"),
         "photo.pgm: 20000x20000 is too large (at most 16384 pixels a side)"},
        {"wide.pgm", text("P5\n16384 4097\n255\n"), "wide.pgm: 16384x4097 is too large (at most 67108864 pixels)"},
    };
    for (const Rejected& c : cases) {
        media::Image image;
        const std::string error = media::decode_image(c.name, c.data, image);
        // substr stops at the end of a shorter string, so an empty or short error fails the
        // comparison instead of throwing.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(DecodeImage, LargestAllowedHeaderPassesTheSizeChecks) {
    // 16384 x 4096 is 2^26 pixels: what stops it is only that it has none.
    media::Image image;
    // The header text is 18 bytes long and 8-bit grey takes one byte a pixel, giving 67108864 + 18
    // = 67108882.
    EXPECT_EQ(media::decode_image("big.pgm", text("P5\n16384 4096\n255\n"), image),
              "big.pgm: truncated: 18 bytes, the headers and pixels need 67108882");
}

// Little-endian fields.
void put_le(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
    // Overwrites bytes that must already exist, lowest first: 54 in four bytes becomes 36 00 00 00
    // in hexadecimal.
    for (int i = 0; i < bytes; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// A 24-bit BMP of w x h pixels, rows padded to 4 bytes but for the last
// one's padding, which some writers leave out.
Bytes bmp_24_bits(int w, int h) {
    // Rounds a row up to a multiple of four: 5 pixels are 15 bytes and take 16. Three such rows
    // come to 54 + 2 * 16 + 15 = 101 bytes, the last one unpadded. The height must be at least 1,
    // since h - 1 is converted to an unsigned size.
    const std::size_t row = (std::size_t(w) * 3 + 3) / 4 * 4;
    Bytes b(54 + row * std::size_t(h - 1) + std::size_t(w) * 3, 0x80);
    b[0] = 'B', b[1] = 'M';
    put_le(b, 2, std::uint32_t(b.size()), 4);
    // The pixels start at byte 54, after a 14-byte file header and the 40-byte info header
    // described next: width, height, one plane, 24 bits a pixel, no compression.
    put_le(b, 10, 54, 4);
    put_le(b, 14, 40, 4);
    put_le(b, 18, std::uint32_t(w), 4);
    put_le(b, 22, std::uint32_t(h), 4);
    put_le(b, 26, 1, 2);
    put_le(b, 28, 24, 2);
    put_le(b, 30, 0, 4);
    // The buffer was filled with 0x80 for the pixels, so the header fields not set above have to
    // be cleared.
    for (std::size_t i = 34; i < 54; ++i) b[i] = 0;
    return b;
}

// An 8-bit grey TGA of w x h pixels: as they are, or in run-length packets
// of four pixels each, a repeated one and one of raw pixels in turn.
Bytes tga_grey(int w, int h, bool packed) {
    Bytes b(18, 0);
    // Types 3 and 11 are grey without and with run-length packing. The header is 18 bytes, with
    // 16-bit width and height at 12 and 14 and the bits per pixel at 16.
    b[2] = packed ? 11 : 3;
    put_le(b, 12, std::uint32_t(w), 2);
    put_le(b, 14, std::uint32_t(h), 2);
    b[16] = 8;
    const int pixels = w * h;
    for (int i = 0; i < pixels;) {
        const int n = std::min(4, pixels - i);
        if (!packed) {
            b.push_back(std::uint8_t(i));
            ++i;
            continue;
        }
        // Packets start at multiples of four, so i / 4 numbers them and the even ones repeat. A
        // packet's first byte holds the count less one, with the top bit set for a repeat: 0x83
        // means one value four times, 0x03 means four values follow. Packets run on across row
        // ends.
        const bool repeat = i / 4 % 2 == 0;
        b.push_back(std::uint8_t((repeat ? 0x80 : 0) | (n - 1)));
        for (int k = 0; k < (repeat ? 1 : n); ++k) b.push_back(std::uint8_t(i + k));
        i += n;
    }
    return b;
}

// n must not exceed the size of b, as the end iterator is formed without a check.
Bytes first(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n)); }

struct CutCase {
    const char* name;
    Bytes whole;
    std::size_t kept;  // bytes of it in the cut file
    std::string error;
};

// Every format read, whole and cut short: the whole file decodes, the cut
// one is refused with one line saying so (stb_image, which reads BMP, TGA
// and PNM, would give the missing pixels as black; libjpeg as grey).
TEST(DecodeImage, ATruncatedFileIsRefused) {
    // One byte a pixel after 54 bytes of headers and a palette of 256 * 4 bytes: 54 + 1024 + 512 *
    // 512 = 263222. The pixels begin at 1078, the offset from which the cut case counts its 100
    // rows.
    const Bytes bmp = media::encode_indexed_bmp({512, 512, Bytes(512 * 512, 7), &media::grey_palette()});
    const Bytes jpeg = make_jpeg(64, 48, 3, smooth), progressive = make_jpeg(64, 48, 3, smooth, true);
    // The header is 13 bytes, and a maximum of 65535 means two bytes a sample, so six samples need
    // 12 more.
    const Bytes pgm = text("P5\n3 2\n65535\n") + Bytes(12, 1);
    // The 45 pixels make eleven packets of four and a last raw one of a single pixel, two bytes
    // long. Dropping one byte leaves a packet header with no pixel after it; dropping two ends the
    // file cleanly between packets, with a pixel still owed.
    const Bytes tga = tga_grey(9, 5, false), tga_packed = tga_grey(9, 5, true);
    const CutCase cases[] = {
        {"headers.bmp", bmp, 30, "headers.bmp: truncated: 30 bytes, the headers need 54"},
        {"rows.bmp", bmp, 1078 + 100 * 512, "rows.bmp: truncated: 52278 bytes, the headers and pixels need 263222"},
        {"wide.bmp", bmp_24_bits(5, 3), 54 + 16 * 2, "wide.bmp: truncated: 86 bytes, the headers and pixels need 101"},
        {"third.jpg", jpeg, jpeg.size() / 3, "third.jpg: truncated: the file ends before its image does"},
        {"scans.jpg", progressive, progressive.size() / 2, "scans.jpg: truncated: the file ends before its image does"},
        {"half.pgm", pgm, pgm.size() - 1, "half.pgm: truncated: 24 bytes, the headers and pixels need 25"},
        {"plain.tga", tga, tga.size() - 1, "plain.tga: truncated: 62 bytes, the headers and pixels need 63"},
        {"packed.tga", tga_packed, tga_packed.size() - 1, "packed.tga: truncated: "},
        {"packet.tga", tga_packed, tga_packed.size() - 2, "packet.tga: truncated: "},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        media::Image image;
        // Proves the uncut bytes are valid, so the next refusal is due to the cut alone.
        EXPECT_EQ(media::decode_image(c.name, c.whole, image), "");
        const std::string error = media::decode_image(c.name, first(c.whole, c.kept), image);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // A PNG cut short, read from a file as it decodes, says the same.
    TempDir dir;
    // 300 does not fit in 8 bits, so the file really carries 16-bit samples.
    std::vector<std::uint16_t> grey(64 * 64, 300);
    ASSERT_TRUE(testing_support::write_grey_png(dir / "whole.png", 64, 64, 16, grey));
    const std::string png = testing_support::read_file(dir / "whole.png");
    write_file(dir / "half.png", first(Bytes(png.begin(), png.end()), png.size() / 2));
    media::Image image;
    EXPECT_EQ(media::read_image((dir / "half.png").string(), image),
              (dir / "half.png").string() + ": truncated: the file ends before its image does");
}

// PNM stores 16-bit samples with the high byte first: 0x0102 becomes 01 02.
Bytes big_endian(const std::vector<std::uint16_t>& v) {
    Bytes b;
    for (auto x : v) b.insert(b.end(), {std::uint8_t(x >> 8), std::uint8_t(x)});
    return b;
}

TEST(ReadImage, SixteenBitGreyPnmKeepsItsSamples) {
    TempDir dir;
    const std::vector<std::uint16_t> samples = {0x0102, 0xFFFF, 0x0000, 0x1234, 0x8000, 0x00FF};
    write_file(dir / "grey.pgm", text("P5\n3 2\n65535\n") + big_endian(samples));
    media::Image image;
    ASSERT_EQ(media::read_image((dir / "grey.pgm").string(), image), "");
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.channels, 1);
    ASSERT_EQ(image.bits(), 16);
    EXPECT_EQ(std::get<1>(image.samples), samples);
    // Grey needs no weighting, so luminance keeps the full 16 bits, whereas the RGBA form keeps
    // the high byte of each sample: 0x1234 gives 0x12 and 0x00FF gives 0, not 1.
    EXPECT_EQ(media::luminance(image), samples);
    EXPECT_EQ(media::opaque_rgba(image), (Bytes{0x01, 0x01, 0x01, 255, 0xFF, 0xFF, 0xFF, 255, 0, 0, 0, 255,
                                                0x12, 0x12, 0x12, 255, 0x80, 0x80, 0x80, 255, 0, 0, 0, 255}));
}

TEST(ReadImage, SixteenBitColourPnmGivesLuminanceAndColours) {
    TempDir dir;
    const std::vector<std::uint16_t> samples = {0x1000, 0x2000, 0x3000, 0xFFFF, 0x0000, 0x0101};
    write_file(dir / "colour.ppm", text("P6 2 1 65535\n") + big_endian(samples));
    media::Image image;
    ASSERT_EQ(media::read_image((dir / "colour.ppm").string(), image), "");
    EXPECT_EQ(image.channels, 3);
    ASSERT_EQ(image.bits(), 16);
    EXPECT_EQ(std::get<1>(image.samples), samples);
    // The products are computed as int before the shift; the largest possible sum, 65535 * 256,
    // still fits in 32 bits.
    const std::vector<std::uint16_t> expected = {
        std::uint16_t((0x1000 * 77 + 0x2000 * 150 + 0x3000 * 29) >> 8),  // 6896
        std::uint16_t((0xFFFF * 77 + 0x0101 * 29) >> 8)};                // 19739
    EXPECT_EQ(media::luminance(image), expected);
    EXPECT_EQ(media::opaque_rgba(image), (Bytes{0x10, 0x20, 0x30, 255, 0xFF, 0x00, 0x01, 255}));
}

TEST(ReadImage, EightBitColourLuminanceIsStbImagesOwn) {
    // Every red, green and blue level, against stb_image's own conversion to
    // one channel (safe for 8-bit PNM).
    Bytes pixels;
    // Red rises while green falls, and i * 7 wraps modulo 256. As 7 is odd, blue also takes each
    // of the 256 levels once.
    for (int i = 0; i < 256; ++i)
        pixels.insert(pixels.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    const Bytes file = text("P6 16 16 255\n") + pixels;
    media::Image image;
    ASSERT_EQ(media::decode_image("levels.ppm", file, image), "");
    ASSERT_EQ(image.bits(), 8);
    int w = 0, h = 0, c = 0;
    // The last argument asks for one channel whatever the file has; c receives the file's own
    // channel count.
    stbi_uc* grey = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &c, 1);
    ASSERT_NE(grey, nullptr);
    // Copies the 256 grey values, widened to the type luminance() returns, before stb_image's
    // buffer is freed.
    const std::vector<std::uint16_t> expected(grey, grey + 256);
    stbi_image_free(grey);
    EXPECT_EQ(media::luminance(image), expected);
}

TEST(ReadImage, AlphaIsIgnoredAndForcedOpaque) {
    // A 2x1 uncompressed 32-bit TGA, rows top first, pixels stored BGRA.
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x28};
    tga = tga + Bytes{30, 20, 10, 0, 0, 0, 255, 128};
    media::Image image;
    ASSERT_EQ(media::decode_image("alpha.tga", tga, image), "");
    ASSERT_EQ(image.channels, 4);
    // Alpha 0 and 128 both come out as 255 and leave the colours unscaled. Luminance ignores alpha
    // too, giving 4640 >> 8 = 18 and 19635 >> 8 = 76.
    EXPECT_EQ(media::opaque_rgba(image), (Bytes{10, 20, 30, 255, 255, 0, 0, 255}));
    EXPECT_EQ(media::luminance(image), (std::vector<std::uint16_t>{std::uint16_t((10 * 77 + 20 * 150 + 30 * 29) >> 8),
                                                                   std::uint16_t(255 * 77 >> 8)}));
}

TEST(ReadImage, FileErrors) {
    TempDir dir;
    const std::string missing = (dir / "none.png").string();
    media::Image image;
    EXPECT_EQ(media::read_image(missing, image), missing + ": cannot open: No such file or directory");
    // A directory can be opened for reading on Linux and fails only at the first read, so its
    // message differs from that of a missing file.
    EXPECT_EQ(media::read_image(dir.path().string(), image), dir.path().string() + ": cannot read: Is a directory");
    // Sparse, so nothing of it is written or read.
    const auto huge = dir / "huge.png";
    write_file(huge, {});
    // One byte over the limit, the smallest size that must be refused.
    std::filesystem::resize_file(huge, media::kMaxImageFileBytes + 1);
    EXPECT_EQ(media::read_image(huge.string(), image), huge.string() + ": too large to read (more than 256 MiB)");
}

// Every input that once broke a decoder comes back as an error or as an
// image of the size it claims; the sanitizer build watches the decoding.
TEST(ReadImage, FuzzRegressionsAreRejectedOrDecodedSafely) {
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FLYOVER_IMAGE_REGRESSIONS)) {
        SCOPED_TRACE(entry.path().string());
        // Counted so that an empty directory fails the test instead of passing with nothing tried.
        ++seen;
        const std::string path = entry.path().string();
        media::Image image;
        const std::string error = media::read_image(path, image);
        if (!error.empty()) {
            EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
            continue;
        }
        const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
        // Visiting checks the sample count for either sample width without asking which one the
        // image holds.
        std::visit([&](const auto& s) { EXPECT_EQ(s.size(), pixels * std::size_t(image.channels)); }, image.samples);
        EXPECT_EQ(media::luminance(image).size(), pixels);
        EXPECT_EQ(media::opaque_rgba(image).size(), pixels * 4);
    }
    EXPECT_GT(seen, 0);
}

// An image within the grid comes pixel for pixel, in its own units.
TEST(ReadShrunkImage, ASmallImageComesPixelForPixel) {
    TempDir dir;
    const auto path = dir / "deep.pgm";
    const std::vector<std::uint16_t> samples = {0x0102, 0xFFFF, 0x0000, 0x1234, 0x8000, 0x00FF};
    write_file(path, text("P5\n3 2\n65535\n") + big_endian(samples));
    media::ShrunkImage grey;
    ASSERT_EQ(media::read_shrunk_image(path.string(), media::ImageView::luminance, grey), "");
    EXPECT_EQ(grey.step, 1);
    // A float represents each 16-bit integer exactly, so the vectors can be compared for plain
    // equality.
    EXPECT_EQ(grey.samples, std::vector<float>(samples.begin(), samples.end()));
    media::ShrunkImage colour;
    ASSERT_EQ(media::read_shrunk_image(path.string(), media::ImageView::rgba, colour), "");
    // The two views use different units for the same file: luminance keeps 0x1234 in 16 bits,
    // while rgba gives 8-bit levels, here 0x12, to go with an alpha of 255.
    EXPECT_EQ(colour.samples, (std::vector<float>{1,    1,    1,    255, 255,  255,  255,  255, 0, 0, 0, 255,
                                                  0x12, 0x12, 0x12, 255, 0x80, 0x80, 0x80, 255, 0, 0, 0, 255}));
}

// A named pipe is read once, from its first byte, whatever its format.
TEST(ReadImage, APipeIsReadOnceFromItsStart) {
    TempDir dir;
    write_png(dir / "grey.png", 3, 2, 1, false, [](int x, int y, int) { return x + 3 * y; });
    const std::string png = testing_support::read_file(dir / "grey.png");
    // The braces build the string from single characters, so the leading zero byte is kept as a
    // sample and does not end the text.
    const std::string pgm = "P5\n3 2\n255\n" + std::string{0, 1, 2, 3, 4, 5};
    for (const std::string& bytes : {png, pgm}) {
        const auto pipe = dir / "pipe";
        // The second round reuses the name, and mkfifo fails on a path that exists. Removing a
        // missing path in the first round is no error.
        std::filesystem::remove(pipe);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        // Opening a pipe for writing blocks until someone opens it for reading, so writer and
        // reader need separate threads.
        std::thread writer([&] { testing_support::write_text(pipe, bytes); });
        media::Image image;
        const std::string error = media::read_image(pipe.string(), image);
        // Joined before the assertion, because a failed one returns at once and destroying a
        // thread that is still joinable ends the program. The writer also refers to locals of this
        // loop.
        writer.join();
        ASSERT_EQ(error, "");
        EXPECT_EQ(std::get<0>(image.samples), (Bytes{0, 1, 2, 3, 4, 5}));
    }
}

}  // namespace
