#include "media/video/video.h"

#include "media/video/av_handles.h"
#include "media/video/av_io.h"
#include "media/video/mp4_regular.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace media {
namespace {

using av::CodecContext;
using av::FormatContext;
using av::Frame;
using av::IoContext;
using av::Packet;

// Full-range BT.709 Y'CbCr of each palette entry.
struct YuvTable {
    std::array<std::uint8_t, 256> y{}, cb{}, cr{};
};

std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

YuvTable yuv_table(const Palette& palette) {
    YuvTable table;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const double r = palette[i].red, g = palette[i].green, b = palette[i].blue;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        table.y[i] = to_byte(y);
        table.cb[i] = to_byte((b - y) / 1.8556 + 128.0);
        table.cr[i] = to_byte((r - y) / 1.5748 + 128.0);
    }
    return table;
}

// What each format is made of.
struct FormatChoice {
    const char* muxer;
    const char* encoder;
    AVPixelFormat pixels;
};

FormatChoice choice(VideoFormat format) {
    switch (format) {
    case VideoFormat::mp4: return {"mp4", "libx264", AV_PIX_FMT_YUV420P};
    case VideoFormat::webm: return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P};
    case VideoFormat::mkv: break;
    }
    return {"matroska", "ffv1", AV_PIX_FMT_BGR0};
}

// Frames on their way to the encoder: fewer of the large true-colour ones
// (a 4K picture is 33 MB), which are as many times slower to make.
constexpr std::size_t kRingFrames = 8;
constexpr std::size_t kTrueColourRingFrames = 3;

// Full-range BT.709 Y'CbCr of R'G'B' in 16-bit fixed point: each row's
// weights sum to 1 (luma) or 0 (chroma), as the palette table's do.
constexpr int kYr = 13933, kYg = 46871, kYb = 4732;
constexpr int kCbR = -7508, kCbG = -25260, kCbB = 32768;
constexpr int kCrR = 32768, kCrG = -29763, kCrB = -3005;

// Why a clip failed, for the caller: the file's words for its error, and
// "out of memory" where an allocation failed.
std::string reason_of(int error_number) {
    return error_number == ENOMEM ? std::string("out of memory") : std::strerror(error_number);
}

// Set once clips are to finish at once.
std::atomic<bool> at_once{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// For tests of a clip's finish interrupted: with FLYOVER_TEST_HOLD_FINISH
// set to a folder, a clip that begins to finish makes the file
// "finishing" there and waits until clips are to finish at once, then
// makes "at-once" and waits for a file "go".
void hold_finish_for_tests() {
    const char* folder = std::getenv("FLYOVER_TEST_HOLD_FINISH");
    if (!folder) return;
    const auto mark_then_wait = [&](const char* mark, auto until) {
        std::fclose(std::fopen((std::string(folder) + "/" + mark).c_str(), "w"));
        while (!until()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    mark_then_wait("finishing", [] { return at_once.load(); });
    const std::string go = std::string(folder) + "/go";
    mark_then_wait("at-once", [&] { return ::access(go.c_str(), F_OK) == 0; });
}

// The error number a failed libavformat write stands for: its own, or
// ENOMEM where an allocation of it failed; else an I/O error.
int write_error(int code) { return code == AVERROR(ENOMEM) ? ENOMEM : EIO; }

struct RingFrame {
    std::vector<std::uint8_t> pixels;
    Palette palette{};
    std::uint64_t time = 0;
};

}  // namespace

bool video_built_in() { return true; }

void finish_clips_at_once() noexcept { at_once.store(true); }

struct VideoClip::Impl {
    Impl(const std::string& path_in, const VideoSettings& settings_in)
        : settings(settings_in), file(path_in, settings_in.dash) {}

    ~Impl() { stop_thread(); }

    // Everything that can fail before a frame: the encoder, the muxer, the header.
    bool open(std::string& error) {
        if (!file.stream()) {
            error = file.error();
            return false;
        }
        const VideoLayout& layout = settings.layout;
        if (settings.true_colour && (layout.scale != 1 || layout.height() != layout.source_height)) {
            error = "a true-colour picture is taken at its own size";
            return false;
        }
        if (layout.source_width < 1 || layout.source_height < 1 || layout.scale < 1 || layout.height() < 1 ||
            layout.width() % 2 || layout.height() % 2 ||
            std::any_of(layout.source_rows.begin(), layout.source_rows.end(),
                        [&](int row) { return row < 0 || row >= layout.source_height; })) {
            error = "the picture must be an even number of pixels wide and high";
            return false;
        }
        sink.fd = fileno(file.stream());
        if (settings.next_name) file.never_replace(settings.next_name);
        const FormatChoice chosen = choice(settings.format);
        const AVCodec* codec = avcodec_find_encoder_by_name(chosen.encoder);
        if (!codec) {
            error = std::string("this build's libavcodec has no ") + chosen.encoder + " encoder";
            return false;
        }
        encoder.reset(avcodec_alloc_context3(codec));
        frame.reset(av_frame_alloc());
        packet.reset(av_packet_alloc());
        held.reset(av_packet_alloc());
        if (!encoder || !frame || !packet || !held) return fail_open(AVERROR(ENOMEM), error);
        configure_encoder(chosen.pixels);

        AVFormatContext* raw = nullptr;
        if (const int code = avformat_alloc_output_context2(&raw, nullptr, chosen.muxer, nullptr); code < 0)
            return fail_open(code, error);
        format.reset(raw);
        if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* codec_options = encoder_options();
        const int opened = avcodec_open2(encoder.get(), codec, &codec_options);
        av_dict_free(&codec_options);
        // The settings are always valid: an encoder that cannot open has
        // run out of memory (libvpx and x264 say so only as "Invalid
        // argument" or a generic error).
        if (opened < 0) return fail_open(AVERROR(ENOMEM), error);

        stream = avformat_new_stream(format.get(), nullptr);
        if (!stream) return fail_open(AVERROR(ENOMEM), error);
        stream->time_base = encoder->time_base;
        stream->avg_frame_rate = encoder->framerate;
        if (const int code = avcodec_parameters_from_context(stream->codecpar, encoder.get()); code < 0)
            return fail_open(code, error);

        // Matroska in a file of its own goes back at the end to fill in
        // the duration and the index (the cues), after the clusters that
        // play however the file is cut; a stream (and an MP4, rewritten
        // whole at the end) is never gone back to.
        io = av::writer_for(sink, settings.format != VideoFormat::mp4 && !file.writes_through());
        if (!io) return fail_open(AVERROR(ENOMEM), error);
        format->pb = io.get();
        AVDictionary* muxer_options = nullptr;
        // A fragment after every frame (frag_custom: each flush), with no
        // index at the end that a cut file would lack.
        if (settings.format == VideoFormat::mp4)
            av_dict_set(&muxer_options, "movflags", "empty_moov+default_base_moof+frag_custom", 0);
        const int written = avformat_write_header(format.get(), &muxer_options);
        av_dict_free(&muxer_options);
        if (written < 0) return fail_open(written, error);
        if (!flush_boundary()) return fail_open(AVERROR(sink.error_number), error);

        const auto bytes = static_cast<std::size_t>(layout.source_width) *
                           static_cast<std::size_t>(layout.source_height) * (settings.true_colour ? 4 : 1);
        try {
            ring.resize(settings.true_colour ? kTrueColourRingFrames : kRingFrames);
            for (auto& slot : ring) slot.pixels.resize(bytes);
            pending.pixels.resize(bytes);
            frame_bytes = bytes;
            if (!settings.true_colour && chosen.pixels == AV_PIX_FMT_YUV420P) size_yuv_buffers();
            thread = std::thread([this] { work(); });
        } catch (const std::bad_alloc&) {
            return fail_open(AVERROR(ENOMEM), error);
        } catch (const std::system_error&) {  // no room for the thread's stack
            return fail_open(AVERROR(ENOMEM), error);
        }
        return true;
    }

    // What drawing in Y'CbCr works in, fixed by the layout: the source
    // columns each chroma sample weighs, one row's luma, each row's sums.
    void size_yuv_buffers() {
        const VideoLayout& layout = settings.layout;
        const auto cw = static_cast<std::size_t>(layout.width() / 2);
        columns.resize(cw * 3);
        for (std::size_t x = 0; x < cw; ++x)
            for (std::size_t k = 0; k < 3; ++k)
                columns[3 * x + k] =
                    std::clamp(2 * static_cast<int>(x) - 1 + static_cast<int>(k), 0, layout.width() - 1) / layout.scale;
        samples.resize(static_cast<std::size_t>(layout.source_width));
        row_sums.resize(static_cast<std::size_t>(layout.source_height) * cw * 2);
    }

    bool fail_open(int code, std::string& error) {
        if (sink.error_number) error = reason_of(sink.error_number);
        else error = code == AVERROR(ENOMEM) ? reason_of(ENOMEM) : av::reason(code);
        return false;
    }

    void configure_encoder(AVPixelFormat pixels) {
        const VideoLayout& layout = settings.layout;
        encoder->width = layout.width();
        encoder->height = layout.height();
        encoder->pix_fmt = pixels;
        encoder->sample_aspect_ratio = {1, 1};
        av_reduce(&encoder->time_base.num, &encoder->time_base.den, settings.time_numerator, settings.time_denominator,
                  1 << 30);
        encoder->framerate = {encoder->time_base.den, encoder->time_base.num};
        encoder->thread_count = std::max(1, settings.encoder_threads);
        if (pixels == AV_PIX_FMT_YUV420P) {
            encoder->color_range = AVCOL_RANGE_JPEG;
            encoder->colorspace = AVCOL_SPC_BT709;
            encoder->color_primaries = AVCOL_PRI_BT709;
            encoder->color_trc = AVCOL_TRC_BT709;
            encoder->chroma_sample_location = AVCHROMA_LOC_LEFT;
            // A key frame every ten seconds, for seeking.
            encoder->gop_size = static_cast<int>(std::lround(10.0 * encoder->time_base.den / encoder->time_base.num));
        } else {
            encoder->colorspace = AVCOL_SPC_RGB;
            encoder->gop_size = 1;  // FFV1's "key frames" cost nothing
            // FFmpeg 5.1's FFV1 slice threads write one buffer at once
            // (ThreadSanitizer sees it): the exact clip is made on one.
            encoder->thread_count = 1;
        }
    }

    AVDictionary* encoder_options() const {
        AVDictionary* options = nullptr;
        switch (settings.format) {
        // x264's fastest analysis (a tenth of a core at scale 3 leaves
        // no room for more), with what pays for itself in a minute of the
        // built-in terrain at scale 3: CABAC (a sixth smaller for no time
        // measured), deblocking (0.3 dB), 4x4 intra blocks (0.4 dB) and two
        // B-frames in a fixed pattern (0.5 dB, and no slower); psy tuning
        // would spend bits on grain this picture lacks. Every frame keeps
        // 30 dB PSNR: the rate factor alone lets detailed views fall to
        // 28.7, so the quantiser is capped at 38, chroma quantised 4 steps
        // finer (its loss weighs as much as luma's in RGB, for a fraction
        // of the bits) and x264's dead zones narrowed (what trellis would
        // buy, at no cost in time; trellis itself takes a fifth longer).
        // 10 MB a minute, the worst frame 30.1 dB.
        case VideoFormat::mp4:
            av_dict_set(&options, "preset", "ultrafast", 0);
            av_dict_set(&options, "tune", "psnr", 0);
            av_dict_set(&options, "crf", "38", 0);
            av_dict_set(&options, "x264-params",
                        "cabac=1:deblock=0,0:partitions=i4x4:bframes=2:b-adapt=0:qpmax=38:chroma-qp-offset=-4:"
                        "deadzone-inter=16:deadzone-intra=9",
                        0);
            break;
        // libvpx's realtime mode at its fastest is the quickest VP9 here,
        // and still a quarter of a core at scale 3 (its good mode takes six
        // times as long, SVT-AV1's fastest presets two to four): 13.5 MB a
        // minute, the sampled frames at 30.9 dB PSNR or more.
        case VideoFormat::webm:
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
            av_dict_set(&options, "row-mt", "1", 0);
            av_dict_set(&options, "aq-mode", "0", 0);
            av_dict_set(&options, "crf", "44", 0);
            av_dict_set(&options, "b", "0", 0);
            break;
        case VideoFormat::mkv:
            av_dict_set(&options, "level", "3", 0);
            av_dict_set(&options, "coder", "range_def", 0);
            // The small context set: the same size, a seventh less time.
            av_dict_set(&options, "context", "0", 0);
            av_dict_set(&options, "slices", "4", 0);
            break;
        }
        return options;
    }

    // Ends the current fragment or cluster and writes it out: the file up
    // to here plays. False when a write failed.
    bool flush_boundary() {
        av_write_frame(format.get(), nullptr);
        avio_flush(io.get());
        if (sink.error_number != 0 || io->error < 0) {
            if (sink.error_number == 0) sink.error_number = EIO;
            return false;
        }
        complete_bytes = sink.position;
        return true;
    }

    // --- The caller's side.

    void add(std::span<const std::uint8_t> pixels, const Palette& palette, std::uint64_t time) {
        if (finished || pixels.size() != frame_bytes) return;
        std::unique_lock lock(mutex);
        slot_free.wait(lock, [&] { return queued - taken < ring.size(); });
        if (!failed.empty()) return;
        RingFrame& slot = ring[queued % ring.size()];
        lock.unlock();
        std::memcpy(slot.pixels.data(), pixels.data(), pixels.size());
        slot.palette = palette;
        slot.time = time;
        last_added = time;
        lock.lock();
        ++queued;
        lock.unlock();
        frame_queued.notify_one();
    }

    bool finish(std::uint64_t end_time, std::string& reason) {
        if (!finished) {
            finished = true;
            hold_finish_for_tests();
            {
                const std::lock_guard lock(mutex);
                end = end_time;
                ending = true;
            }
            frame_queued.notify_one();
            stop_thread();
            close_file();
        }
        if (!failure.empty()) {
            reason = failure;
            return false;
        }
        return true;
    }

    void abandon() {
        if (finished) return;
        finished = true;
        {
            const std::lock_guard lock(mutex);
            discarding = ending = true;
        }
        frame_queued.notify_one();
        stop_thread();
        file.discard();
    }

    void stop_thread() {
        if (thread.joinable()) thread.join();
    }

    // After a failed write the file is cut back to its last complete
    // frame and kept: a clip of the flight so far beats none.
    void close_file() {
        if (sink.error_number == 0 && !ended_whole) {
            keep_written_frames();
            return;
        }
        if (sink.error_number == 0) {
            if (settings.format == VideoFormat::mp4 && commit_regular_mp4()) return;
            if (!file.commit()) failure = file.error();
            return;
        }
        failure = reason_of(sink.error_number);
        if (file.writes_through()) {
            file.discard();
            return;
        }
        if (frames_complete == 0 || ::ftruncate(sink.fd, complete_bytes) != 0 || !file.commit()) {
            file.discard();
            return;
        }
        failure += " (the clip keeps its first " + std::to_string(frames_complete.load()) + " frames)";
    }

    // Finished at once before the clip's end was written: the file is cut
    // back to its last complete frame and kept, as after a failed write.
    void keep_written_frames() {
        failure = "stopped by a second signal: ";
        const bool kept = file.writes_through()
                              ? file.commit()
                              : frames_complete > 0 && ::ftruncate(sink.fd, complete_bytes) == 0 && file.commit();
        if (!kept || frames_complete == 0) {
            file.discard();
            failure += "no frame of the clip was complete";
            return;
        }
        failure += "the clip keeps its first " + std::to_string(frames_complete.load()) + " frames";
    }

    // A finished MP4 in a file of its own is written again unfragmented
    // beside it, and replaces its target instead; where that fails (a full
    // disk), the fragmented one, as complete, does.
    bool commit_regular_mp4() {
        if (file.writes_through()) return false;
        auto candidate = std::make_unique<AtomicFile>(file.path(), settings.dash);
        if (!candidate->stream() || candidate->writes_through()) return false;
        if (settings.next_name) candidate->never_replace(settings.next_name);
        if (at_once.load() || !write_regular_mp4(sink.fd, fileno(candidate->stream()), &at_once).empty() ||
            !candidate->commit())
            return false;
        file.discard();
        regular = std::move(candidate);
        return true;
    }

    const std::string& path() const { return regular ? regular->path() : file.path(); }

    // --- The encoder's thread.

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            frame_queued.wait(lock, [&] { return ending || taken < queued; });
            if (discarding) return;
            if (taken == queued || (ending && at_once.load())) break;
            RingFrame& slot = ring[taken % ring.size()];
            lock.unlock();
            if (sink.error_number == 0) take(slot);
            lock.lock();
            ++taken;
            note_failure();
            slot_free.notify_one();
        }
        const std::uint64_t end_time = end;
        lock.unlock();
        if (sink.error_number == 0 && !at_once.load()) end_clip(end_time);
        lock.lock();
        note_failure();
    }

    // With the lock held.
    void note_failure() {
        if (sink.error_number != 0 && failed.empty()) failed = reason_of(sink.error_number);
    }

    // A frame equal to the pending one only lengthens it; one at the same
    // time replaces it (it was never shown); any other sends it on.
    void take(RingFrame& slot) {
        if (have_pending && slot.palette == pending.palette &&
            std::memcmp(slot.pixels.data(), pending.pixels.data(), slot.pixels.size()) == 0)
            return;
        if (have_pending && slot.time > pending.time) encode_pending();
        // The slot is this thread's until it is handed back: its pixels
        // become the pending ones, and the old pending ones its own.
        std::swap(pending.pixels, slot.pixels);
        pending.palette = slot.palette;
        pending.time = slot.time;
        have_pending = true;
    }

    void end_clip(std::uint64_t end_time) {
        if (!have_pending) {  // players want a picture: one black one
            std::fill(pending.pixels.begin(), pending.pixels.end(), 0);
            pending.palette = {};
            pending.time = 0;
            have_pending = true;
        }
        // Players end a clip at its last frame whatever its duration says,
        // and Matroska keeps no duration for it: a picture that shows on
        // to the end is sent once more one unit before it.
        if (end_time > pending.time + 1) {
            encode_pending();
            pending.time = end_time - 1;
        }
        encode_pending();
        if (sink.error_number == 0 && avcodec_send_frame(encoder.get(), nullptr) >= 0) receive_packets();
        if (sink.error_number == 0 && have_held) {
            held->duration = std::max<std::int64_t>(1, static_cast<std::int64_t>(end_time) - held->dts);
            write_held();
        }
        if (sink.error_number != 0) return;
        av_write_trailer(format.get());
        avio_flush(io.get());
        if (sink.error_number == 0 && io->error < 0) sink.error_number = EIO;
        ended_whole = sink.error_number == 0;
    }

    void encode_pending() {
        if (av_frame_make_writable_or_new() < 0) return fail_encoder();
        draw(pending);
        frame->pts = static_cast<std::int64_t>(pending.time);
        if (avcodec_send_frame(encoder.get(), frame.get()) < 0) return fail_encoder();
        receive_packets();
    }

    int av_frame_make_writable_or_new() {
        if (!frame->buf[0]) {
            frame->format = encoder->pix_fmt;
            frame->width = encoder->width;
            frame->height = encoder->height;
            frame->color_range = encoder->color_range;
            frame->colorspace = encoder->colorspace;
            frame->color_primaries = encoder->color_primaries;
            frame->color_trc = encoder->color_trc;
            frame->sample_aspect_ratio = encoder->sample_aspect_ratio;
            return av_frame_get_buffer(frame.get(), 0);
        }
        return av_frame_make_writable(frame.get());
    }

    // Each packet waits for the next: MP4 fragments add up the packets'
    // durations as decoding times, so a packet lasts until the next one
    // is decoded (with B-frames, not the time its own picture shows).
    void receive_packets() {
        for (;;) {
            const int code = avcodec_receive_packet(encoder.get(), packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
            if (code < 0) return fail_encoder();
            if (have_held) {
                held->duration = std::max<std::int64_t>(1, packet->dts - held->dts);
                if (!write_held()) {
                    av_packet_unref(packet.get());
                    return;
                }
            }
            av_packet_move_ref(held.get(), packet.get());
            have_held = true;
        }
    }

    bool write_held() {
        have_held = false;
        av_packet_rescale_ts(held.get(), encoder->time_base, stream->time_base);
        held->stream_index = stream->index;
        const int written = av_write_frame(format.get(), held.get());
        av_packet_unref(held.get());
        if (written < 0 && sink.error_number == 0) sink.error_number = write_error(written);
        if (written < 0 || !flush_boundary()) return false;
        ++frames_complete;
        return true;
    }

    // An encoder that refuses a frame is as lost as a file that refuses
    // bytes. Its frames are always valid: it has run out of memory.
    void fail_encoder() {
        if (sink.error_number == 0) sink.error_number = ENOMEM;
    }

    // The pending frame, enlarged as the layout says, in the encoder's pixels.
    void draw(const RingFrame& source) {
        const VideoLayout& layout = settings.layout;
        if (settings.true_colour) return draw_true_colour(source);
        const auto row_of = [&](int y) {
            return source.pixels.data() + static_cast<std::size_t>(layout.source_rows[static_cast<std::size_t>(y)]) *
                                              static_cast<std::size_t>(layout.source_width);
        };
        if (encoder->pix_fmt == AV_PIX_FMT_BGR0) {
            std::array<std::uint32_t, 256> colours;
            for (std::size_t i = 0; i < colours.size(); ++i)
                colours[i] = std::uint32_t{source.palette[i].red} << 16 | std::uint32_t{source.palette[i].green} << 8 |
                             source.palette[i].blue;
            for_each_row(frame->data[0], frame->linesize[0], row_of, [&](const std::uint8_t* in, std::uint8_t* out) {
                for (int x = 0; x < layout.source_width; ++x)
                    for (int k = 0; k < layout.scale; ++k, out += 4) std::memcpy(out, &colours[in[x]], 4);
            });
            return;
        }
        const YuvTable table = yuv_table(source.palette);
        const int width = layout.source_width;
        for_each_row(frame->data[0], frame->linesize[0], row_of, [&](const std::uint8_t* in, std::uint8_t* out) {
            for (int x = 0; x < width; ++x) samples[static_cast<std::size_t>(x)] = table.y[in[x]];
            widen(samples.data(), width, layout.scale, out);
        });
        draw_chroma(source, table);
    }

    // 0xAARRGGBB words are BGR0's bytes (alpha unused) on a little-endian
    // host. Y'CbCr as the palette pictures' is: full-range BT.709, chroma
    // level with the even columns and between the two rows, the columns
    // weighed 1:2:1 (the channels are summed first: the matrix is linear).
    // By hand, as libswscale 6 takes four times as long for it.
    void draw_true_colour(const RingFrame& source) {
        const VideoLayout& layout = settings.layout;
        const int width = layout.width();
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(source.pixels.data());
        const auto row_of = [&](int y) {
            return pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        };
        if (encoder->pix_fmt == AV_PIX_FMT_BGR0) {
            for (int y = 0; y < layout.height(); ++y)
                std::memcpy(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0], row_of(y),
                            static_cast<std::size_t>(width) * 4);
            return;
        }
        for (int y = 0; y < layout.height(); ++y) {
            const std::uint32_t* in = row_of(y);
            std::uint8_t* out = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = in[x];
                const int r = int(p >> 16 & 0xff), g = int(p >> 8 & 0xff), b = int(p & 0xff);
                out[x] = static_cast<std::uint8_t>((kYr * r + kYg * g + kYb * b + 32768) >> 16);
            }
        }
        // Each pair of rows summed per channel, then 1:2:1 along the row.
        const auto w = static_cast<std::size_t>(width);
        pair_sums.resize(3 * w);
        std::uint16_t* red = pair_sums.data();
        std::uint16_t* green = red + w;
        std::uint16_t* blue = green + w;
        for (int y = 0; y < layout.height() / 2; ++y) {
            const std::uint32_t* upper = row_of(2 * y);
            const std::uint32_t* lower = row_of(2 * y + 1);
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint32_t a = upper[x], c = lower[x];
                red[x] = static_cast<std::uint16_t>((a >> 16 & 0xff) + (c >> 16 & 0xff));
                green[x] = static_cast<std::uint16_t>((a >> 8 & 0xff) + (c >> 8 & 0xff));
                blue[x] = static_cast<std::uint16_t>((a & 0xff) + (c & 0xff));
            }
            std::uint8_t* cb = frame->data[1] + static_cast<std::ptrdiff_t>(y) * frame->linesize[1];
            std::uint8_t* cr = frame->data[2] + static_cast<std::ptrdiff_t>(y) * frame->linesize[2];
            const auto chroma = [&](std::size_t x, std::size_t left) {
                const int r = red[left] + 2 * red[2 * x] + red[2 * x + 1];
                const int g = green[left] + 2 * green[2 * x] + green[2 * x + 1];
                const int b = blue[left] + 2 * blue[2 * x] + blue[2 * x + 1];
                // The sums weigh 8: 128 is 128 * 8 << 16. Pure blue's Cb
                // (red's Cr) is 255.5: kept to a byte.
                constexpr int kHalf = 1 << 18, kMiddle = 128 << 19;
                cb[x] =
                    static_cast<std::uint8_t>(std::min(255, (kCbR * r + kCbG * g + kCbB * b + kMiddle + kHalf) >> 19));
                cr[x] =
                    static_cast<std::uint8_t>(std::min(255, (kCrR * r + kCrG * g + kCrB * b + kMiddle + kHalf) >> 19));
            };
            chroma(0, 0);
            for (std::size_t x = 1; x < w / 2; ++x) chroma(x, 2 * x - 1);
        }
    }

    // Each source pixel `scale` times: the common scales unrolled.
    static void widen(const std::uint8_t* in, int width, int scale, std::uint8_t* out) {
        const auto by = [&]<int Scale>() {
            for (int x = 0; x < width; ++x, out += Scale)
                for (int k = 0; k < Scale; ++k) out[k] = in[x];
        };
        switch (scale) {
        case 1: std::memcpy(out, in, static_cast<std::size_t>(width)); break;
        case 2: by.template operator()<2>(); break;
        case 3: by.template operator()<3>(); break;
        case 4: by.template operator()<4>(); break;
        default:
            for (int x = 0; x < width; ++x, out += scale) std::memset(out, in[x], static_cast<std::size_t>(scale));
        }
    }

    // Chroma sits where players expect it of 4:2:0 (H.264's default):
    // level with the even columns, between the two rows. So each sample
    // weighs the columns 1:2:1 around its own, and both rows alike. Each
    // source row's weighed columns are summed once, however many chroma
    // rows take that row.
    void draw_chroma(const RingFrame& source, const YuvTable& table) {
        const VideoLayout& layout = settings.layout;
        const auto cw = static_cast<std::size_t>(layout.width() / 2);
        const auto source_width = static_cast<std::size_t>(layout.source_width);
        for (std::size_t row = 0; row < static_cast<std::size_t>(layout.source_height); ++row) {
            const std::uint8_t* in = source.pixels.data() + row * source_width;
            std::uint16_t* sums = row_sums.data() + row * cw * 2;
            for (std::size_t x = 0; x < cw; ++x) {
                const std::uint8_t a = in[columns[3 * x]], b = in[columns[3 * x + 1]], c = in[columns[3 * x + 2]];
                sums[x] = static_cast<std::uint16_t>(table.cb[a] + 2 * table.cb[b] + table.cb[c]);
                sums[cw + x] = static_cast<std::uint16_t>(table.cr[a] + 2 * table.cr[b] + table.cr[c]);
            }
        }
        const auto sums_of = [&](int picture_row) {
            const auto row = static_cast<std::size_t>(layout.source_rows[static_cast<std::size_t>(picture_row)]);
            return row_sums.data() + row * cw * 2;
        };
        for (int y = 0; y < layout.height() / 2; ++y) {
            const std::uint16_t* upper = sums_of(2 * y);
            const std::uint16_t* lower = sums_of(2 * y + 1);
            std::uint8_t* cb = frame->data[1] + static_cast<std::ptrdiff_t>(y) * frame->linesize[1];
            std::uint8_t* cr = frame->data[2] + static_cast<std::ptrdiff_t>(y) * frame->linesize[2];
            for (std::size_t x = 0; x < cw; ++x) {
                cb[x] = static_cast<std::uint8_t>((upper[x] + lower[x] + 4) / 8);
                cr[x] = static_cast<std::uint8_t>((upper[cw + x] + lower[cw + x] + 4) / 8);
            }
        }
    }

    // Calls `draw_row(source row, picture row)` for each picture row that
    // shows a source row other than the row above it; copies the others.
    template <typename RowOf, typename DrawRow>
    void for_each_row(std::uint8_t* plane, int stride, RowOf row_of, DrawRow draw_row) {
        const VideoLayout& layout = settings.layout;
        const std::size_t bytes = static_cast<std::size_t>(std::abs(stride));
        for (int y = 0; y < layout.height(); ++y) {
            std::uint8_t* out = plane + static_cast<std::ptrdiff_t>(y) * stride;
            if (y > 0 &&
                layout.source_rows[static_cast<std::size_t>(y)] == layout.source_rows[static_cast<std::size_t>(y - 1)])
                std::memcpy(out, out - stride, bytes);
            else draw_row(row_of(y), out);
        }
    }

    VideoSettings settings;
    AtomicFile file;
    std::unique_ptr<AtomicFile> regular;  // the MP4 written again, once it replaced the target
    av::FileSink sink;
    std::int64_t complete_bytes = 0;  // the file up to the end of the last complete frame
    std::atomic<std::uint64_t> frames_complete = 0;
    std::string failure;  // the reason the clip failed, once finished
    bool finished = false;
    bool ended_whole = false;      // the clip's end was written (the encoder's thread's, until joined)
    std::uint64_t last_added = 0;  // the caller's newest time

    CodecContext encoder;
    Frame frame;
    Packet packet;
    Packet held;  // the newest packet, written when the next comes
    bool have_held = false;
    FormatContext format;
    IoContext io;
    AVStream* stream = nullptr;
    std::vector<int> columns;              // the three source columns each chroma sample weighs
    std::vector<std::uint8_t> samples;     // one source row's luma
    std::vector<std::uint16_t> row_sums;   // each source row's weighed Cb, then Cr, per chroma column
    std::vector<std::uint16_t> pair_sums;  // a true-colour row pair's R, G and B, summed per column

    // Filled by the caller, emptied by the encoder's thread, in order.
    std::vector<RingFrame> ring;
    std::mutex mutex;
    std::condition_variable frame_queued, slot_free;
    std::uint64_t queued = 0, taken = 0;
    std::uint64_t end = 0;
    bool ending = false, discarding = false;
    std::string failed;  // why a write failed, for the caller
    // The newest frame, waiting for its duration (the encoder's thread's).
    RingFrame pending;
    // A frame's size, for the caller: pending's pixels are the worker's to swap.
    std::size_t frame_bytes = 0;
    bool have_pending = false;
    std::thread thread;
};

std::optional<VideoClip> VideoClip::create(const std::string& path, const VideoSettings& settings, std::string& error) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);  // our own one-line errors say what went wrong
        return true;
    }();
    (void)quiet;
    try {
        auto impl = std::make_unique<Impl>(path, settings);
        if (!impl->open(error)) {
            impl->file.discard();
            return std::nullopt;
        }
        return VideoClip(std::move(impl));
    } catch (const std::bad_alloc&) {
        error = reason_of(ENOMEM);
        return std::nullopt;
    }
}

VideoClip::VideoClip(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoClip::VideoClip(VideoClip&&) noexcept = default;
VideoClip& VideoClip::operator=(VideoClip&& other) noexcept {
    if (this != &other) {
        if (impl_) {
            std::string ignored;
            impl_->finish(impl_->last_added + 1, ignored);
        }
        impl_ = std::move(other.impl_);
    }
    return *this;
}

VideoClip::~VideoClip() {
    if (!impl_) return;
    std::string ignored;
    impl_->finish(impl_->last_added + 1, ignored);
}

void VideoClip::add_frame(std::span<const std::uint8_t> pixels, const Palette& palette, std::uint64_t time) {
    if (impl_ && !impl_->settings.true_colour) impl_->add(pixels, palette, time);
}

void VideoClip::add_frame(std::span<const std::uint32_t> pixels, std::uint64_t time) {
    if (impl_ && impl_->settings.true_colour)
        impl_->add({reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size_bytes()}, Palette{}, time);
}

std::string VideoClip::failure() const {
    if (!impl_) return {};
    const std::lock_guard lock(impl_->mutex);
    return impl_->failed;
}

const std::string& VideoClip::path() const {
    static const std::string none;
    return impl_ ? impl_->path() : none;
}

bool VideoClip::finish(std::uint64_t end_time, std::string& error) {
    return impl_ ? impl_->finish(end_time, error) : true;
}

void VideoClip::abandon() {
    if (impl_) impl_->abandon();
}

std::uint64_t VideoClip::frames_written() const { return impl_ ? impl_->frames_complete.load() : 0; }

}  // namespace media
