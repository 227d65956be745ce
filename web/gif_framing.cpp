// The GIF writer's framing for the page, byte for byte as giflib writes it:
// signature, logical screen and global table, extension blocks, trailer.
// The images themselves the writer compresses and writes on its own.
#include <gif_lib.h>

#include <cstdint>
#include <new>
#include <vector>

namespace {

// Turns a GIF writer's calls into the bytes around its images and sends them through the writer's
// own output function. EGifOpen makes the handle, EGifPutScreenDesc starts the stream, the
// extension calls go leader, blocks, trailer, and EGifCloseFile ends the stream and frees the
// handle. Nothing is buffered between calls, so the order of calls is the order of bytes.
constexpr int kOpenFailed = 1;   // giflib: E_GIF_ERR_OPEN_FAILED
constexpr int kWriteFailed = 2;  // giflib: E_GIF_ERR_WRITE_FAILED

// A short count from the output function is a failure, even if some bytes went out.
bool put(GifFileType* gif, const std::vector<GifByteType>& bytes) {
    const int length = static_cast<int>(bytes.size());
    return gif->Output(gif, bytes.data(), length) == length;
}

}  // namespace

GifFileType* EGifOpen(void* userPtr, OutputFunc writeFunc, int* Error) {
    auto* gif = new (std::nothrow) GifFileType{userPtr, writeFunc, false};
    if (!gif && Error) *Error = kOpenFailed;
    return gif;
}

// Must come before EGifPutScreenDesc, which reads the flag for the signature; a new handle gives
// GIF87a.
void EGifSetGifVersion(GifFileType* GifFile, bool gif89) { GifFile->Gif89 = gif89; }

int EGifPutScreenDesc(GifFileType* GifFile, int GifWidth, int GifHeight, int GifColorRes, int GifBackGround,
                      const ColorMapObject* GifColorMap) {
    std::vector<GifByteType> bytes = {'G', 'I', 'F', '8', GifFile->Gif89 ? GifByteType{'9'} : GifByteType{'7'}, 'a'};
    for (const int value : {GifWidth, GifHeight}) {
        // Low byte first: 320 goes out as 0x40, 0x01.
        bytes.push_back(static_cast<GifByteType>(value & 0xFF));
        bytes.push_back(static_cast<GifByteType>((value >> 8) & 0xFF));
    }
    // A colour resolution of 8 with an unsorted 8-bit table gives 0x70 | 0x80 | 7 = 0xF7.
    int packed = (GifColorRes - 1) << 4;
    if (GifColorMap) {
        packed |= 0x80 | (GifColorMap->BitsPerPixel - 1);
        if (GifColorMap->SortFlag) packed |= 0x08;
    }
    bytes.push_back(static_cast<GifByteType>(packed));
    bytes.push_back(static_cast<GifByteType>(GifBackGround));
    bytes.push_back(0);  // pixel aspect ratio: none given
    if (GifColorMap) {
        // Readers work out the table's length from the packed bits, so ColorCount must be 2 to the
        // power BitsPerPixel.
        for (int i = 0; i < GifColorMap->ColorCount; ++i) {
            const GifColorType& color = GifColorMap->Colors[i];
            bytes.insert(bytes.end(), {color.Red, color.Green, color.Blue});
        }
    }
    return put(GifFile, bytes) ? GIF_OK : GIF_ERROR;
}

int EGifPutExtensionLeader(GifFileType* GifFile, int GifExtCode) {
    return put(GifFile, {'!', static_cast<GifByteType>(GifExtCode)}) ? GIF_OK : GIF_ERROR;
}

// The length goes out as one byte, so GifExtLen must be 1 to 255; a 0 would read as the trailer.
int EGifPutExtensionBlock(GifFileType* GifFile, int GifExtLen, const void* GifExtension) {
    const auto* data = static_cast<const GifByteType*>(GifExtension);
    std::vector<GifByteType> bytes = {static_cast<GifByteType>(GifExtLen)};
    bytes.insert(bytes.end(), data, data + GifExtLen);
    return put(GifFile, bytes) ? GIF_OK : GIF_ERROR;
}

int EGifPutExtensionTrailer(GifFileType* GifFile) { return put(GifFile, {0}) ? GIF_OK : GIF_ERROR; }

int EGifCloseFile(GifFileType* GifFile, int* ErrorCode) {
    if (!GifFile) return GIF_ERROR;
    const bool written = put(GifFile, {';'});
    // The handle is gone even when the last write failed, so the caller must not close it again.
    delete GifFile;
    if (!written && ErrorCode) *ErrorCode = kWriteFailed;
    return written ? GIF_OK : GIF_ERROR;
}

const char* GifErrorString(int ErrorCode) {
    switch (ErrorCode) {
    case kOpenFailed: return "Failed to open given file";
    case kWriteFailed: return "Failed to write to given file";
    default: return nullptr;
    }
}
