/*
 * Connects libavformat's buffered I/O to plain descriptors through read, write and seek callbacks
 * that receive a FileSink or FileSource as their opaque pointer. The sink's callbacks move the
 * descriptor's own offset and mirror it in `position`; the source's keep their offset only in the
 * struct, so readers leave the descriptor where it was.
 */
#include "media/video/av_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace media::av {
namespace {

constexpr int kBufferSize = 1 << 16;

int write_packet(void* opaque, std::uint8_t* data, int size) {
    auto* sink = static_cast<FileSink*>(opaque);
    if (sink->error_number != 0) return AVERROR(EIO);
    // write(2) may take fewer bytes than asked: of 65536, 40960 taken leaves 24576 for the next
    // turn, and `position` already counts the first part.
    int left = size;
    while (left > 0) {
        const ssize_t done = ::write(sink->fd, data, static_cast<std::size_t>(left));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A write of 0 bytes sets no errno, so it is recorded as a full disk; a 0 stored here
            // would read as no failure.
            sink->error_number = done < 0 ? errno : ENOSPC;
            return AVERROR(sink->error_number);
        }
        data += done;
        left -= static_cast<int>(done);
        sink->position += done;
    }
    return size;
}

std::int64_t file_size(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : AVERROR(errno);
}

std::int64_t seek_sink(void* opaque, std::int64_t offset, int whence) {
    auto* sink = static_cast<FileSink*>(opaque);
    // AVSEEK_SIZE is a question, not a move: the offset and `position` stay as they are.
    if (whence & AVSEEK_SIZE) return file_size(sink->fd);
    const off_t moved = ::lseek(sink->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    if (moved < 0) return AVERROR(errno);
    sink->position = moved;
    return moved;
}

int read_packet(void* opaque, std::uint8_t* data, int size) {
    auto* source = static_cast<FileSource*>(opaque);
    for (;;) {
        const ssize_t done = ::pread(source->fd, data, static_cast<std::size_t>(size), source->position);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return AVERROR(errno);
        if (done == 0) return AVERROR_EOF;
        source->position += done;
        return static_cast<int>(done);
    }
}

std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
    auto* source = static_cast<FileSource*>(opaque);
    const std::int64_t size = file_size(source->fd);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: break;
    // Relative to the reader's own offset: at 100, an offset of -30 leads to 70.
    case SEEK_CUR: offset += source->position; break;
    case SEEK_END:
        if (size < 0) return size;
        offset += size;
        break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    source->position = offset;
    return offset;
}

IoContext context(void* opaque, int (*read)(void*, std::uint8_t*, int), int (*write)(void*, std::uint8_t*, int),
                  std::int64_t (*seek)(void*, std::int64_t, int)) {
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    if (!buffer) return nullptr;
    IoContext io(avio_alloc_context(buffer, kBufferSize, write ? 1 : 0, opaque, read, write, seek));
    // The buffer passes to the context only on success; until then it must be freed here.
    if (!io) av_free(buffer);
    return io;
}

}  // namespace

IoContext writer_for(FileSink& sink, bool seekable) {
    IoContext io = context(&sink, nullptr, write_packet, seekable ? seek_sink : nullptr);
    if (io) io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    return io;
}

IoContext reader_for(FileSource& source) { return context(&source, read_packet, nullptr, seek_source); }

}  // namespace media::av
