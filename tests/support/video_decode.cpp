/*
 * Decodes the best video stream of a clip from start to end, gives each frame a time counted from
 * the first, and hands it to the callback as packed RGB; it also measures how close two pictures
 * are. Packets go from the container to the decoder, and `take` drains the decoder after each one
 * and again after the final flush, because a decoder may hold frames back. A failure is put into
 * the error string, and what was decoded before it stays in the result.
 */
#include "tests/support/video_decode.h"

#include "media/av_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>

namespace testing_support {
namespace {

// avformat_close_input wants the address of the pointer and nulls it; here that is the deleter's
// own copy.
struct InputClose {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct ScalerFree {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

using media::av::reason;

}  // namespace

DecodedVideo decode_video(const std::filesystem::path& path, const std::function<void(const VideoFrame&)>& each) {
    // This level applies to the whole process, not just to this clip.
    av_log_set_level(AV_LOG_QUIET);
    DecodedVideo video;
    AVFormatContext* raw = nullptr;
    if (const int code = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); code < 0) {
        video.error = "open: " + reason(code);
        return video;
    }
    // Ownership starts only after a successful open; a failed one leaves nothing to close.
    std::unique_ptr<AVFormatContext, InputClose> format(raw);
    if (const int code = avformat_find_stream_info(format.get(), nullptr); code < 0) {
        video.error = "stream info: " + reason(code);
        return video;
    }
    video.container = format->iformat->name;
    const AVCodec* codec = nullptr;
    // The two -1 mean no preferred and no related stream; the call also fills in the matching
    // decoder.
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) {
        video.error = "no video stream";
        return video;
    }
    const AVStream* stream = format->streams[index];
    media::av::CodecContext decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    decoder->thread_count = 1;
    if (const int code = avcodec_open2(decoder.get(), codec, nullptr); code < 0) {
        video.error = "decoder: " + reason(code);
        return video;
    }
    video.codec = codec->name;
    video.width = stream->codecpar->width;
    video.height = stream->codecpar->height;
    video.sar_num = stream->codecpar->sample_aspect_ratio.num;
    video.sar_den = stream->codecpar->sample_aspect_ratio.den;
    video.full_range = stream->codecpar->color_range == AVCOL_RANGE_JPEG;
    video.bt709 = stream->codecpar->color_space == AVCOL_SPC_BT709;

    media::av::Frame frame(av_frame_alloc());
    media::av::Packet packet(av_packet_alloc());
    std::unique_ptr<SwsContext, ScalerFree> scaler;
    // Seconds per timestamp tick: with a time base of 1/12800, 512 ticks are 0.04 s.
    const double unit = av_q2d(stream->time_base);
    std::int64_t first_pts = AV_NOPTS_VALUE;

    // Takes out every frame that is ready. True means the decoder wants more input or is finished;
    // false means the error is set and decoding must stop.
    auto take = [&] {
        for (;;) {
            const int code = avcodec_receive_frame(decoder.get(), frame.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
            if (code < 0) {
                video.error = "decode: " + reason(code);
                return false;
            }
            const std::int64_t pts = frame->best_effort_timestamp;
            // Times are relative to this first timestamp, so a clip that starts at tick 1024 still
            // begins at 0 s.
            if (first_pts == AV_NOPTS_VALUE) first_pts = pts;
            VideoFrame out;
            out.index = video.frames++;
            out.time = double(pts - first_pts) * unit;
            out.duration = double(frame->pkt_duration) * unit;
            video.times.push_back(out.time);
            video.end = out.time + out.duration;
            if (each) {
                const auto source = static_cast<AVPixelFormat>(frame->format);
                // The old scaler is released into the call, which returns it if the settings still
                // match or frees it and makes another; holding on to it here would free it twice.
                scaler.reset(sws_getCachedContext(
                    scaler.release(), frame->width, frame->height, source, frame->width, frame->height,
                    AV_PIX_FMT_RGB24, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
                const int* matrix =
                    sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
                const int* rgb_matrix = sws_getCoefficients(SWS_CS_DEFAULT);
                // The source range and matrix follow the frame's tags and the output is full
                // range. The last three values are neutral: brightness 0, contrast and saturation
                // 1.0 in 16.16 fixed point.
                sws_setColorspaceDetails(scaler.get(), matrix, frame->color_range == AVCOL_RANGE_JPEG, rgb_matrix, 1, 0,
                                         1 << 16, 1 << 16);
                out.rgb.resize(std::size_t(frame->width) * std::size_t(frame->height) * 3);
                std::uint8_t* planes[1] = {out.rgb.data()};
                // Output rows have no padding, unlike the decoder's, whose linesize may exceed the
                // visible width.
                const int strides[1] = {frame->width * 3};
                sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
                each(out);
            }
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        const int code = av_read_frame(format.get(), packet.get());
        if (code < 0) {
            // End of file is the normal way out. After another read error the flush below still
            // delivers the frames already in the decoder.
            if (code != AVERROR_EOF) video.error = "read: " + reason(code);
            break;
        }
        if (packet->stream_index == index) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            // Released before the result is checked, so the error return needs no cleanup of its
            // own.
            av_packet_unref(packet.get());
            if (sent < 0) {
                video.error = "packet: " + reason(sent);
                return video;
            }
            if (!take()) return video;
        } else {
            av_packet_unref(packet.get());
        }
    }
    // A null packet signals the end of input and makes the decoder give up the frames it held for
    // reordering.
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    return video;
}

double psnr(const std::vector<std::uint8_t>& want, const std::vector<std::uint8_t>& got) {
    // Pictures that cannot be compared score 0, which fails a test asking for a minimum.
    if (want.size() != got.size() || want.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const double d = double(want[i]) - double(got[i]);
        sum += d * d;
    }
    const double mse = sum / double(want.size());
    // Identical pictures give infinity. If every byte is off by 5, the mean square is 25 and the
    // result about 34.2 dB.
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace testing_support
