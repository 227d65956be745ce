// The few giflib calls the GIF writer makes (the file's header, screen,
// loop extension and trailer), for the web build: emscripten's sysroot has
// no giflib. web/gif_framing.cpp writes the same bytes giflib writes.
#ifndef FLYOVER_WEB_GIF_LIB_H
#define FLYOVER_WEB_GIF_LIB_H

#define GIF_ERROR 0
#define GIF_OK 1
#define APPLICATION_EXT_FUNC_CODE 0xff
#define E_GIF_ERR_NOT_ENOUGH_MEM 7  // giflib's number: EGifOpen could not allocate

typedef unsigned char GifByteType;

typedef struct GifColorType {
    GifByteType Red, Green, Blue;
} GifColorType;

typedef struct ColorMapObject {
    int ColorCount;
    int BitsPerPixel;
    bool SortFlag;
    GifColorType* Colors;
} ColorMapObject;

typedef struct GifFileType GifFileType;
typedef int (*OutputFunc)(GifFileType*, const GifByteType*, int);

struct GifFileType {
    void* UserData;
    OutputFunc Output;
    bool Gif89;
};

GifFileType* EGifOpen(void* userPtr, OutputFunc writeFunc, int* Error);
void EGifSetGifVersion(GifFileType* GifFile, bool gif89);
int EGifPutScreenDesc(GifFileType* GifFile, int GifWidth, int GifHeight, int GifColorRes, int GifBackGround,
                      const ColorMapObject* GifColorMap);
int EGifPutExtensionLeader(GifFileType* GifFile, int GifExtCode);
int EGifPutExtensionBlock(GifFileType* GifFile, int GifExtLen, const void* GifExtension);
int EGifPutExtensionTrailer(GifFileType* GifFile);
int EGifCloseFile(GifFileType* GifFile, int* ErrorCode);
const char* GifErrorString(int ErrorCode);

#endif
