/*
 * Copies the single stream's packets from the fragmented file to a new MP4 muxer, shifting their
 * times so that the first packet is shown at 0. The order is fixed: header, packets, trailer.
 * Writing the trailer makes the muxer open the output again through open_for_reading to move the
 * media behind the index. Failures return as text, and a system error recorded by the sink takes
 * precedence over libavformat's code.
 */
#include "media/video/mp4_regular.h"

#include "media/video/av_handles.h"
#include "media/video/av_io.h"

#include <cstring>

namespace media {
namespace {

using av::FileSink;
using av::FileSource;
using av::IoContext;

// Moving the index to the front reads the file written so far again
// through a reader of its own (libavformat's second pass).
struct Reread {
    int fd = -1;
    // The reader keeps a pointer to this, so it has to live as long as the muxer may read.
    FileSource source;
};

int open_for_reading(AVFormatContext* format, AVIOContext** io, const char*, int flags, AVDictionary**) {
    if (flags & AVIO_FLAG_WRITE) return AVERROR(EINVAL);
    auto* reread = static_cast<Reread*>(format->opaque);
    // Each opening starts at byte 0. Reads go through pread, so they do not disturb the offset the
    // muxer is writing at on the same descriptor.
    reread->source = {reread->fd, 0};
    *io = av::reader_for(reread->source).release();
    return *io ? 0 : AVERROR(ENOMEM);
}

int close_reader(AVFormatContext*, AVIOContext* io) {
    // Frees the context and its buffer; the descriptor stays open, as the writer still uses it.
    IoContext owned(io);
    return 0;
}

std::string failed(const char* what, int code, const FileSink& sink) {
    return std::string(what) + ": " + (sink.error_number ? std::strerror(sink.error_number) : av::reason(code));
}

}  // namespace

std::string write_regular_mp4(int fragmented_fd, int regular_fd, const std::atomic<bool>* stop) {
    FileSource source{fragmented_fd, 0};
    IoContext input_io = av::reader_for(source);
    AVFormatContext* raw = avformat_alloc_context();
    if (!input_io || !raw) {
        avformat_free_context(raw);
        return "out of memory";
    }
    raw->pb = input_io.get();
    // Closing the input then leaves `pb` alone, and `input_io` frees it.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure this call frees the context itself, so `raw` needs no cleanup.
    if (const int code = avformat_open_input(&raw, nullptr, av_find_input_format("mp4"), nullptr); code < 0)
        return "reading the fragments: " + av::reason(code);
    const av::InputContext input(raw);
    if (input->nb_streams != 1) return "reading the fragments: not one stream";
    const AVStream* from = input->streams[0];

    FileSink sink{regular_fd, 0, 0};
    IoContext output_io = av::writer_for(sink, true);
    raw = nullptr;
    if (const int code = avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr); code < 0 || !output_io)
        return failed("writing", code < 0 ? code : AVERROR(ENOMEM), sink);
    const av::FormatContext output(raw);
    AVStream* to = avformat_new_stream(output.get(), nullptr);
    if (!to) return "out of memory";
    if (const int code = avcodec_parameters_copy(to->codecpar, from->codecpar); code < 0)
        return failed("writing", code, sink);
    // Zero lets the muxer pick its own tag for the codec.
    to->codecpar->codec_tag = 0;
    to->time_base = from->time_base;
    to->avg_frame_rate = from->avg_frame_rate;
    Reread reread{regular_fd, {}};
    output->pb = output_io.get();
    output->opaque = &reread;
    output->io_open = open_for_reading;
    output->io_close2 = close_reader;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "faststart", 0);
    const int header = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (header < 0) return failed("writing", header, sink);

    // The first frame (the first key frame, shown first) starts at 0.
    const av::Packet packet(av_packet_alloc());
    if (!packet) return "out of memory";
    std::int64_t shift = AV_NOPTS_VALUE;
    for (;;) {
        if (stop && stop->load()) return "stopped";
        const int code = av_read_frame(input.get(), packet.get());
        if (code == AVERROR_EOF) break;
        if (code < 0) return "reading the fragments: " + av::reason(code);
        // Both times move by the first packet's pts, which keeps the decoding delay: pts 1024 and
        // dts 0 become 0 and -1024.
        if (shift == AV_NOPTS_VALUE) shift = packet->pts;
        packet->pts -= shift;
        packet->dts -= shift;
        packet->pos = -1;
        packet->stream_index = to->index;
        // Writing the header may have changed the time base asked for above, so times are
        // converted to the one now in force.
        av_packet_rescale_ts(packet.get(), from->time_base, to->time_base);
        const int written = av_write_frame(output.get(), packet.get());
        // av_write_frame leaves the packet's reference with the caller; it is dropped before the
        // next read reuses the packet.
        av_packet_unref(packet.get());
        if (written < 0) return failed("writing", written, sink);
    }
    if (const int code = av_write_trailer(output.get()); code < 0) return failed("writing", code, sink);
    avio_flush(output_io.get());
    // avio_flush returns nothing, so a failure in the last bytes shows only in these fields.
    if (sink.error_number != 0 || output_io->error < 0) return failed("writing", output_io->error, sink);
    return "";
}

}  // namespace media
