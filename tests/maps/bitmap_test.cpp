// Loading BMP map files into bitmap_file records, and rejecting the ones
// that cannot be read safely.
#include "program/maps/bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bmp.h"

namespace {

using testing_support::BmpSpec;
using testing_support::make_bmp;
using testing_support::TempDir;
using testing_support::write_file;

// Listing /proc/self/fd opens a descriptor of its own, which is counted too. Every call carries
// that same extra one, so two counts can be compared though neither is exact. The path exists on
// Linux only.
int Open_Descriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Copies the pixels out so that a vector comparison can print them. The caller must pass no more
// than the array holds, and the record must be loaded: a null buffer is not checked for.
std::vector<UCHAR> Buffer(const bitmap_file& record, std::size_t size) {
    return std::vector<UCHAR>(record.buffer, record.buffer + size);
}

// Each test loads into one shared record, and the fixture checks afterwards that no path through
// the loader, successful or refused, left its file open. TearDown also releases whatever the
// record holds, so a test that puts a pointer of its own into record.buffer must set it back to
// null before it ends.
class BitmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A null buffer marks the record as holding nothing, which lets TearDown unload it even
        // when a test never loads a file.
        std::memset(&record, 0, sizeof record);
        descriptors = Open_Descriptors();
    }
    void TearDown() override {
        Unload_Bitmap_File(&record);
        EXPECT_EQ(Open_Descriptors(), descriptors) << "a file was left open";
    }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        write_file(dir / name, bytes);
        return (dir / name).string();
    }
    int Load(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return Load_Bitmap_File(&record, Write(name, bytes).c_str());
    }

    TempDir dir;
    bitmap_file record;
    int descriptors = 0;
};

// Fields not set here keep the defaults of BmpSpec. The pixels are given in file order, bottom row
// first.
BmpSpec Small(std::int32_t w, std::int32_t h, std::vector<std::uint8_t> stored) {
    BmpSpec s;
    s.width = w;
    s.height = h;
    s.stored_pixels = std::move(stored);
    return s;
}

TEST_F(BitmapTest, AMissingFileLeavesTheRecordUntouched) {
    // A pattern other than zero shows up any write to the record, even one that only clears a
    // field.
    std::memset(&record, 0x5A, sizeof record);
    const bitmap_file before = record;
    EXPECT_EQ(Load_Bitmap_File(&record, (dir / "absent.bmp").c_str()), 0);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_STREQ(Bitmap_Load_Failure(), "cannot open: No such file or directory");
    // The buffer is still the 0x5A pattern, not an allocation, and TearDown would try to release
    // it.
    record.buffer = nullptr;
}

// The loader reads the 14-byte file header into the record before it looks at the signature, so
// that part changes on refusal. The info header, palette and buffer pointer must stay as they
// were.
TEST_F(BitmapTest, NoSignatureClosesTheFileAndKeepsTheBuffer) {
    std::memset(&record, 0x5A, sizeof record);
    UCHAR held[4] = {};
    record.buffer = held;
    const bitmap_file before = record;
    std::vector<std::uint8_t> bytes = make_bmp(Small(2, 3, {1, 2, 3, 4, 5, 6}));
    bytes[0] = 'M';
    bytes[1] = 'B';
    EXPECT_EQ(Load("swapped.bmp", bytes), 0);
    EXPECT_EQ(record.buffer, held);
    EXPECT_EQ(std::memcmp(&record.bitmapfileheader, bytes.data(), 14), 0);  // what was read
    EXPECT_EQ(std::memcmp(&record.bitmapinfoheader, &before.bitmapinfoheader, 40), 0);
    EXPECT_EQ(std::memcmp(record.palette, before.palette, sizeof record.palette), 0);
    // held lives on the stack and must not reach the release in TearDown.
    record.buffer = nullptr;
}

TEST_F(BitmapTest, PaletteEntriesTurnToRedGreenBlueWithFlags4) {
    BmpSpec s = Small(2, 3, {1, 2, 3, 4, 5, 6});
    s.clr_used = 2;  // fewer colours named: all 256 are still converted
    // Each channel gets its own formula, so swapped channels cannot pass. Entry 1 is stored as 1,
    // 254, 91, 0x77 and must come out as red 91, green 254, blue 1.
    for (int i = 0; i < 256; ++i) s.palette[i] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i ^ 0x5A), 0x77};
    s.palette[0] = {0x10, 0x20, 0x30, 0x00};
    ASSERT_EQ(Load("palette.bmp", make_bmp(s)), 1);
    EXPECT_EQ(record.palette[0].peRed, 0x30);
    EXPECT_EQ(record.palette[0].peGreen, 0x20);
    EXPECT_EQ(record.palette[0].peBlue, 0x10);
    // The fourth stored byte is 0 here and 0x77 in the other entries; the flags must be 4 in both
    // cases, so the stored byte is not carried over.
    EXPECT_EQ(record.palette[0].peFlags, 4);
    for (int i = 1; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(record.palette[i].peRed, i ^ 0x5A);
        EXPECT_EQ(record.palette[i].peGreen, 255 - i);
        EXPECT_EQ(record.palette[i].peBlue, i);
        EXPECT_EQ(record.palette[i].peFlags, 4);
    }
}

// The file holds the rows 1 2, 3 4 and 5 6 from the bottom up; reversing their order gives 5 6, 3
// 4, 1 2. Only the pixels are turned: the headers are compared byte for byte with the file, the
// info header starting at offset 14.
TEST_F(BitmapTest, RowsAreTurnedTopDownAndHeadersKeptAsStored) {
    const std::vector<std::uint8_t> bytes = make_bmp(Small(2, 3, {1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(Load("small.bmp", bytes), 1);
    EXPECT_EQ(Buffer(record, 6), (std::vector<UCHAR>{5, 6, 3, 4, 1, 2}));
    EXPECT_EQ(std::memcmp(&record.bitmapfileheader, bytes.data(), 14), 0);
    EXPECT_EQ(std::memcmp(&record.bitmapinfoheader, bytes.data() + 14, 40), 0);
    EXPECT_STREQ(Bitmap_Load_Failure(), "");
}

TEST_F(BitmapTest, AFullMapPutsTheTopRowFirst) {
    BmpSpec s;
    s.stored_pixels.resize(512 * 512);
    // The pattern repeats every 251 bytes, which does not divide the 512-byte row. Bytes one above
    // the other differ by 70 modulo 251, so a row that lands one place off is noticed.
    for (std::size_t i = 0; i < s.stored_pixels.size(); ++i) s.stored_pixels[i] = std::uint8_t(i * 7 % 251);
    ASSERT_EQ(Load("map.bmp", make_bmp(s)), 1);
    EXPECT_EQ(record.buffer[0], s.stored_pixels[261632]);  // first byte of the last stored row
    EXPECT_EQ(record.buffer[261632], s.stored_pixels[0]);  // first stored byte
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            ASSERT_EQ(record.buffer[y * 512 + x], s.stored_pixels[std::size_t(511 - y) * 512 + x]) << x << "," << y;
}

// Reading in text mode could turn the pair 13 10 into one byte or stop at 26 on some platforms.
// The expected bytes differ from the stored ones only by the swap of the two rows.
TEST_F(BitmapTest, CarriageReturnAndEndOfFileBytesArriveUnchanged) {
    ASSERT_EQ(Load("bytes.bmp", make_bmp(Small(2, 2, {13, 26, 13, 10}))), 1);
    EXPECT_EQ(Buffer(record, 4), (std::vector<UCHAR>{13, 10, 13, 26}));
}

TEST_F(BitmapTest, BytesBeforeThePixelsChangeNothing) {
    BmpSpec s = Small(2, 3, {1, 2, 3, 4, 5, 6});
    s.gap.assign(100, 0xCC);
    // 14 + 40 + 256 * 4 = 1078 bytes of headers and palette, plus the gap of 100.
    s.off_bits = 1178;
    ASSERT_EQ(Load("gap.bmp", make_bmp(s)), 1);
    EXPECT_EQ(Buffer(record, 6), (std::vector<UCHAR>{5, 6, 3, 4, 1, 2}));
}

TEST_F(BitmapTest, BytesAfterThePixelsShiftThem) {
    BmpSpec s = Small(2, 3, {1, 2, 3, 4, 5, 6});
    // The loader takes this many bytes counted back from the end of the file, not forward from the
    // palette. Two bytes of tail therefore push out the first two pixels.
    s.size_image = 6;
    s.tail = {0xA1, 0xA2};
    // The last six bytes of the file are 3 4 5 6 A1 A2.
    ASSERT_EQ(Load("tail.bmp", make_bmp(s)), 1);
    EXPECT_EQ(Buffer(record, 6), (std::vector<UCHAR>{0xA1, 0xA2, 5, 6, 3, 4}));
}

TEST_F(BitmapTest, ALargerPixelArrayIsKeptWhole) {
    // Rows are reversed over w x h bytes; the rest of the array stays put.
    BmpSpec s = Small(2, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(Load("larger.bmp", make_bmp(s)), 1);
    EXPECT_EQ(Buffer(record, 6), (std::vector<UCHAR>{3, 4, 1, 2, 5, 6}));
}

TEST_F(BitmapTest, UnloadReleasesOnceAndKeepsTheRest) {
    EXPECT_EQ(Unload_Bitmap_File(&record), 1);  // nothing held
    EXPECT_EQ(record.buffer, nullptr);
    ASSERT_EQ(Load("small.bmp", make_bmp(Small(2, 3, {1, 2, 3, 4, 5, 6}))), 1);
    // This copies the pointer, not the pixels, so it dangles after the unload. The last comparison
    // stops at the offset of buffer for that reason, and because the record's own pointer is null
    // by then.
    const bitmap_file loaded = record;
    EXPECT_EQ(Unload_Bitmap_File(&record), 1);
    EXPECT_EQ(record.buffer, nullptr);
    EXPECT_EQ(Unload_Bitmap_File(&record), 1);  // the sanitizer catches a second release
    EXPECT_EQ(std::memcmp(&record, &loaded, offsetof(bitmap_file, buffer)), 0);
}

// --- Unusable files ------------------------------------------------------

class UnusableFileTest : public BitmapTest, public ::testing::WithParamInterface<testing_support::UnusableMap> {};

// Each file of the table: the loader refuses it with its reason, or, for a
// readable BMP file of another size, loads it and Bitmap_Is_Map refuses it.
TEST_P(UnusableFileTest, IsRejectedWithItsReason) {
    const auto& file = GetParam();
    if (file.loads) {
        ASSERT_EQ(Load("unusable.bmp", file.bytes), 1);
        // The reason starts as "?" so that a call which leaves it unwritten cannot match the
        // expected text.
        char is_map_reason[200] = "?";
        EXPECT_EQ(Bitmap_Is_Map(&record, is_map_reason, sizeof is_map_reason), 0);
        EXPECT_EQ(std::string(is_map_reason), file.reason);
    } else {
        EXPECT_EQ(Load("unusable.bmp", file.bytes), 0);
        EXPECT_EQ(record.buffer, nullptr);
        EXPECT_EQ(Bitmap_Load_Failure(), file.reason);
    }
    char reason[200] = "?";
    // Checking by path must give the same reason as the separate steps above, whichever of them
    // refused the file.
    EXPECT_EQ(Check_Map_File((dir / "unusable.bmp").c_str(), reason, sizeof reason), 0);
    EXPECT_EQ(std::string(reason), GetParam().reason);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, UnusableFileTest, ::testing::ValuesIn(testing_support::unusable_maps()),
                         [](const auto& info) { return info.param.name; });

TEST_F(BitmapTest, ADirectoryIsRejected) {
    std::filesystem::create_directory(dir / "maps.bmp");
    EXPECT_EQ(Load_Bitmap_File(&record, (dir / "maps.bmp").c_str()), 0);
    EXPECT_EQ(record.buffer, nullptr);
    // On Linux a directory can be opened for reading and fails only at the first read, hence
    // "cannot read" and not "cannot open".
    EXPECT_STREQ(Bitmap_Load_Failure(), "cannot read: Is a directory");
}

// A header that claims a vast image, in a sparse file as long as it says:
// refused from the header, without reading or holding the pixels. The
// largest array read still loads, for Bitmap_Is_Map to refuse.
TEST_F(BitmapTest, AVastImageIsRefusedFromItsHeader) {
    const struct {
        std::int32_t width, height;
        std::uint32_t size_image;
        const char* reason;  // null: loads
    } cases[] = {
        {65535, 65535, 65535u * 65535u, "65535x65535, a map must be 512x512"},
        {4097, 4096, 4097u * 4096u, "4097x4096, a map must be 512x512"},
        {512, 512, 0xF0000000u,
         "biSizeImage 4026531840 is larger than a map file's pixel array can be (16777216 bytes)"},
        {4096, 4096, 4096u * 4096u, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        BmpSpec s = Small(c.width, c.height, {0});
        s.size_image = c.size_image;
        const std::string path = Write("vast.bmp", make_bmp(s));
        std::error_code error;
        // One pixel byte was written; the file is stretched to the length its header claims, so a
        // refusal cannot come from the file being too short.
        std::filesystem::resize_file(path, 1078 + std::uintmax_t{c.size_image}, error);
        // Skipping returns from the whole test, so the cases after this one are not tried either.
        if (error) GTEST_SKIP() << "no sparse file of " << c.size_image << " bytes here: " << error.message();
        const int loaded = Load_Bitmap_File(&record, path.c_str());
        if (!c.reason) {
            EXPECT_EQ(loaded, 1) << Bitmap_Load_Failure();
            Unload_Bitmap_File(&record);
            continue;
        }
        EXPECT_EQ(loaded, 0);
        EXPECT_EQ(record.buffer, nullptr);
        EXPECT_STREQ(Bitmap_Load_Failure(), c.reason);
        Unload_Bitmap_File(&record);
    }
}

TEST_F(BitmapTest, AFailureIsForgottenAfterASuccess) {
    // An empty file sets a failure message first; without it the empty text after the success
    // would prove nothing.
    EXPECT_EQ(Load("empty.bmp", {}), 0);
    ASSERT_EQ(Load("small.bmp", make_bmp(Small(2, 3, {1, 2, 3, 4, 5, 6}))), 1);
    EXPECT_STREQ(Bitmap_Load_Failure(), "");
}

// --- Maps ----------------------------------------------------------------

// The other sizes are in the table of unusable files.
TEST_F(BitmapTest, A512By512ImageIsAMap) {
    ASSERT_EQ(Load("image.bmp", make_bmp(BmpSpec{})), 1);
    char reason[100] = "?";
    EXPECT_EQ(Bitmap_Is_Map(&record, reason, sizeof reason), 1);
    EXPECT_STREQ(reason, "");
    // The first call left an empty reason, which would let the second pass without writing one.
    reason[0] = '?';
    EXPECT_EQ(Check_Map_File((dir / "image.bmp").c_str(), reason, sizeof reason), 1);
    EXPECT_STREQ(reason, "");
}

TEST_F(BitmapTest, ARecordWithoutPixelsIsNoMap) {
    // The size is that of a map, so the missing buffer is the only ground left for refusal.
    record.bitmapinfoheader.biWidth = 512;
    record.bitmapinfoheader.biHeight = 512;
    char reason[100];
    EXPECT_EQ(Bitmap_Is_Map(&record, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "not loaded");
}

TEST_F(BitmapTest, CheckMapFileNamesWhyAFileCannotBeOpened) {
    char reason[100];
    EXPECT_EQ(Check_Map_File((dir / "heightd2.bmp").c_str(), reason, sizeof reason), 0);
    // The loader's own message comes through unchanged, the same text as for a missing file loaded
    // directly.
    EXPECT_STREQ(reason, "cannot open: No such file or directory");
}

}  // namespace
