/*
 * Plays a clip back through FFmpeg one frame at a time, and lists the top-level parts of MP4 and
 * Matroska files by reading their headers directly. A VideoReader opens the container and decoder
 * when it is built; next() then pulls one frame, feeding packets to the decoder only when it asks
 * for them. Open and decode failures become the error text in the DecodedVideo that info()
 * returns. That record also gathers counts and times as frames come out, so it is complete only
 * once next() has returned false.
 */
#include "tests/support/video_decode.h"

#include "media/video/av_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>

namespace testing_support {
namespace {

// avformat_close_input nulls the pointer whose address it is given; here that is this by-value
// copy, as the unique_ptr drops its own.
struct InputClose {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct ScalerFree {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using Input = std::unique_ptr<AVFormatContext, InputClose>;

using media::av::reason;

Input open_input(const std::filesystem::path& path, std::string& error, AVIOContext* io = nullptr) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = avformat_alloc_context();
    if (io) {
        raw->pb = io;
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // On failure FFmpeg frees the context it was given, so nothing is closed on this path;
    // `format` takes ownership only after the open succeeds.
    if (const int code = avformat_open_input(&raw, io ? nullptr : path.c_str(), nullptr, nullptr); code < 0) {
        error = "open: " + reason(code);
        return nullptr;
    }
    Input format(raw);
    if (const int code = avformat_find_stream_info(format.get(), nullptr); code < 0) {
        error = "stream info: " + reason(code);
        return nullptr;
    }
    return format;
}

}  // namespace

struct VideoReader::Impl {
    DecodedVideo video;
    Input format;
    media::av::CodecContext decoder;
    media::av::Frame frame{av_frame_alloc()};
    media::av::Packet packet{av_packet_alloc()};
    std::unique_ptr<SwsContext, ScalerFree> scaler;
    int index = -1;
    double unit = 0;
    std::int64_t first_pts = AV_NOPTS_VALUE;
    bool draining = false, done = false;

    // An early return leaves its reason in video.error, which ready() checks, so a clip that did
    // not open gives no frames and its null decoder is never asked for one.
    explicit Impl(const std::filesystem::path& path) {
        format = open_input(path, video.error);
        if (!format) return;
        video.container = format->iformat->name;
        const AVCodec* codec = nullptr;
        index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (index < 0 || !codec) {
            video.error = "no video stream";
            return;
        }
        const AVStream* stream = format->streams[index];
        decoder.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(decoder.get(), stream->codecpar);
        decoder->thread_count = 1;
        if (const int code = avcodec_open2(decoder.get(), codec, nullptr); code < 0) {
            video.error = "decoder: " + reason(code);
            return;
        }
        video.codec = codec->name;
        video.width = stream->codecpar->width;
        video.height = stream->codecpar->height;
        video.sar_num = stream->codecpar->sample_aspect_ratio.num;
        video.sar_den = stream->codecpar->sample_aspect_ratio.den;
        video.full_range = stream->codecpar->color_range == AVCOL_RANGE_JPEG;
        video.bt709 = stream->codecpar->color_space == AVCOL_SPC_BT709;
        video.duration = format->duration == AV_NOPTS_VALUE ? -1 : double(format->duration) / AV_TIME_BASE;
        // Seconds per tick of this stream's timestamps, not of the container's duration above,
        // which counts in AV_TIME_BASE units.
        unit = av_q2d(stream->time_base);
    }

    bool ready() const { return decoder && video.error.empty() && !done; }

    // The next decoded frame into `frame`; false at the end or on an error.
    bool receive() {
        // A packet may yield no frame or several, so a frame is asked for first and a packet sent
        // only on EAGAIN.
        for (;;) {
            const int code = avcodec_receive_frame(decoder.get(), frame.get());
            if (code == 0) return true;
            if (code == AVERROR_EOF) return false;
            if (code != AVERROR(EAGAIN)) {
                video.error = "decode: " + reason(code);
                return false;
            }
            if (draining) return false;
            if (!send()) return false;
        }
    }

    bool send() {
        for (;;) {
            const int code = av_read_frame(format.get(), packet.get());
            if (code < 0) {
                if (code != AVERROR_EOF) video.error = "read: " + reason(code);
                // The null packet makes the decoder hand out the frames it still holds; returning
                // true sends receive() round again to collect them. After a read error the result
                // is false and they are dropped.
                draining = true;
                avcodec_send_packet(decoder.get(), nullptr);
                return video.error.empty();
            }
            if (packet->stream_index != index) {
                av_packet_unref(packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0) {
                video.error = "packet: " + reason(sent);
                return false;
            }
            return true;
        }
    }

    bool next(VideoFrame& out, bool pixels) {
        if (!ready()) return false;
        if (!receive()) {
            done = true;
            return false;
        }
        const std::int64_t pts = frame->best_effort_timestamp;
        // Times count from the first frame given out: with a unit of 1/1000, a first pts of 80
        // sets start to 0.08, and a later pts of 120 gives a time of 0.04.
        if (first_pts == AV_NOPTS_VALUE) {
            first_pts = pts;
            video.start = double(pts) * unit;
        }
        out.index = video.frames++;
        out.time = double(pts - first_pts) * unit;
        out.duration = double(frame->pkt_duration) * unit;
        video.times.push_back(out.time);
        video.end = out.time + out.duration;
        out.rgb.clear();
        if (pixels) to_rgb(out.rgb);
        av_frame_unref(frame.get());
        return true;
    }

    void to_rgb(std::vector<std::uint8_t>& rgb) {
        const auto source = static_cast<AVPixelFormat>(frame->format);
        // release() gives the old context up because sws_getCachedContext either returns it, when
        // the sizes and format are unchanged, or frees it and makes another.
        scaler.reset(sws_getCachedContext(
            scaler.release(), frame->width, frame->height, source, frame->width, frame->height, AV_PIX_FMT_RGB24,
            SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
        // Matrix and range follow the frame's own tags, with anything but BT.709 read by swscale's
        // default matrix; the output is full range. The 1 << 16 values are 1.0 in 16.16 fixed
        // point, so contrast and saturation stay as they are.
        const int* matrix = sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        const int* rgb_matrix = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(scaler.get(), matrix, frame->color_range == AVCOL_RANGE_JPEG, rgb_matrix, 1, 0,
                                 1 << 16, 1 << 16);
        rgb.resize(std::size_t(frame->width) * std::size_t(frame->height) * 3);
        std::uint8_t* planes[1] = {rgb.data()};
        const int strides[1] = {frame->width * 3};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    }
};

VideoReader::VideoReader(const std::filesystem::path& path) : impl_(std::make_unique<Impl>(path)) {}
VideoReader::~VideoReader() = default;
bool VideoReader::next(VideoFrame& frame, bool pixels) { return impl_->next(frame, pixels); }
const DecodedVideo& VideoReader::info() const { return impl_->video; }

DecodedVideo decode_video(const std::filesystem::path& path, const std::function<void(const VideoFrame&)>& each) {
    VideoReader reader(path);
    VideoFrame frame;
    // Without a callback the RGB conversion is skipped, and only the counts and times are
    // gathered.
    while (reader.next(frame, each != nullptr))
        if (each) each(frame);
    return reader.info();
}

std::vector<std::string> mp4_boxes(const std::filesystem::path& path) {
    std::vector<std::string> boxes;
    std::ifstream in(path, std::ios::binary);
    const auto size = std::uint64_t(std::filesystem::file_size(path));
    std::uint64_t at = 0;
    unsigned char head[16];
    // The header is a big-endian length, which counts the header itself, then a four-byte type: a
    // box of 32 bytes at 0 puts the next at 32.
    while (at + 8 <= size && in.seekg(std::streamoff(at)).read(reinterpret_cast<char*>(head), 8)) {
        std::uint64_t length = std::uint64_t(head[0]) << 24 | std::uint64_t(head[1]) << 16 | head[2] << 8 | head[3];
        // A length of 1 means that the real one follows the type as 64 bits. If that cannot be
        // read, length stays 1 and the walk ends below.
        if (length == 1 && in.read(reinterpret_cast<char*>(head + 8), 8)) {
            length = 0;
            for (int i = 8; i < 16; ++i) length = length << 8 | head[i];
        }
        boxes.emplace_back(reinterpret_cast<char*>(head + 4), 4);
        if (length < 8) break;  // 0: to the end of the file
        at += length;
    }
    return boxes;
}

namespace {

// An EBML number: its length in the first byte's leading zeros; `keep_marker`
// for element IDs, which keep the length bit. Nullopt at the end of the file.
std::optional<std::uint64_t> ebml_number(std::ifstream& in, bool keep_marker, bool& unknown) {
    const int first = in.get();
    if (first <= 0) return std::nullopt;
    // For the bytes 0x40 0x02, one leading zero gives a length of 2, the mask 0x3F strips the
    // length bit to leave 0, and the next byte makes 2. A size byte of 0xFF leaves 0x7F, all ones:
    // an unknown size.
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8) return std::nullopt;
    std::uint64_t value = keep_marker ? std::uint64_t(first) : std::uint64_t(first) & (0xFFu >> length);
    bool all_ones = value == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
        const int next = in.get();
        if (next < 0) return std::nullopt;
        value = value << 8 | std::uint64_t(next);
        all_ones = all_ones && next == 0xFF;
    }
    unknown = !keep_marker && all_ones;
    return value;
}

// IDs are matched with their length bit kept, as ebml_number returns them for `keep_marker`; one
// not listed comes out in hex, such as "0xBF".
std::string matroska_name(std::uint64_t id) {
    switch (id) {
    case 0x114D9B74: return "SeekHead";
    case 0x1549A966: return "Info";
    case 0x1654AE6B: return "Tracks";
    case 0x1F43B675: return "Cluster";
    case 0x1C53BB6B: return "Cues";
    case 0x1254C367: return "Tags";
    case 0xEC: return "Void";
    default:
        return "0x" + [&] {
            char text[17];
            std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(id));
            return std::string(text);
        }();
    }
}

}  // namespace

std::vector<std::string> matroska_elements(const std::filesystem::path& path) {
    std::vector<std::string> names;
    std::ifstream in(path, std::ios::binary);
    bool unknown = false;
    // The EBML header, skipped; then the segment, whose children are listed.
    for (int level = 0; level < 2; ++level) {
        const auto id = ebml_number(in, true, unknown);
        const auto size = ebml_number(in, false, unknown);
        if (!id || !size) return names;
        // The segment is entered, not skipped: the break leaves the file at its first child, so
        // the segment's own size is not needed.
        if (*id == 0x18538067) break;
        in.seekg(std::streamoff(*size), std::ios::cur);
    }
    for (;;) {
        const auto id = ebml_number(in, true, unknown);
        const auto size = ebml_number(in, false, unknown);
        // An unknown size gives no way to find the next element, so the list ends before this one
        // is named.
        if (!id || !size || unknown) return names;
        names.push_back(matroska_name(*id));
        in.seekg(std::streamoff(*size), std::ios::cur);
    }
}

double psnr(const std::vector<std::uint8_t>& want, const std::vector<std::uint8_t>& got) {
    // Pictures that cannot be compared score 0, the same as black against white. If each byte is
    // off by 1, mse is 1 and the result is about 48.1 dB.
    if (want.size() != got.size() || want.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const double d = double(want[i]) - double(got[i]);
        sum += d * d;
    }
    const double mse = sum / double(want.size());
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace testing_support
