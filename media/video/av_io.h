// libavformat reading and writing a file descriptor of ours: writes with
// write(2), so that the bytes that reached the file are known exactly and
// the first failure stops every later write; reads with pread(2), at an
// offset of the reader's own, so a file can be read while it is written.
#ifndef FLYOVER_MEDIA_VIDEO_AV_IO_H
#define FLYOVER_MEDIA_VIDEO_AV_IO_H

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>

namespace media::av {

struct FormatContextFree {
    void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
struct InputClose {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct IoContextFree {
    void operator()(AVIOContext* io) const {
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatContextFree>;
using InputContext = std::unique_ptr<AVFormatContext, InputClose>;
using IoContext = std::unique_ptr<AVIOContext, IoContextFree>;

// Where a writer's bytes go.
struct FileSink {
    int fd = -1;
    std::int64_t position = 0;  // of the next byte, counted from where writing began
    int error_number = 0;       // the first failure's; every write after it fails
};

// A writer into `sink` (which must outlive it); `seekable` lets the muxer
// go back and fill in what it learns at the end (the file must then be
// written from its start). Null when out of memory.
IoContext writer_for(FileSink& sink, bool seekable);

// Where a reader is in its file.
struct FileSource {
    int fd = -1;
    std::int64_t position = 0;
};

// A reader of `source`'s file from its start (`source` must outlive it).
IoContext reader_for(FileSource& source);

}  // namespace media::av

#endif
