/*
 * Picks a recording's format from its name and hands the work to whichever of the GIF and video
 * recorders it holds. A recording from open() passes the machine's frames straight on; one from
 * open_pictures() also has a source and a clock: on a frame the clock decides which pictures are
 * due, the source draws them and the recorder takes them. Frames go in until finish() or abandon()
 * ends the recording; a failed write shows in failure(), after which end_failed() closes it.
 */
#include "host/record/recording.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "host/base/base.h"

namespace host {
namespace {

struct Named {
    RecordFormat format;
    const char* extension;
};
constexpr std::array<Named, 4> kFormats{
    {{RecordFormat::gif, "gif"}, {RecordFormat::mp4, "mp4"}, {RecordFormat::webm, "webm"}, {RecordFormat::mkv, "mkv"}}};

// Gif falls to the default too, but both callers branch it off to the GIF recorder first.
media::VideoFormat video_format(RecordFormat format) {
    switch (format) {
    case RecordFormat::webm: return media::VideoFormat::webm;
    case RecordFormat::mkv: return media::VideoFormat::mkv;
    default: return media::VideoFormat::mp4;
    }
}

}  // namespace

const char* record_extension(RecordFormat format) {
    for (const auto& named : kFormats)
        if (named.format == format) return named.extension;
    return "gif";
}

std::optional<RecordFormat> parse_record_format(const std::string& name) {
    std::string lower = name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& named : kFormats)
        if (lower == named.extension) return named.format;
    return std::nullopt;
}

std::string record_format_list() { return "gif, mp4, webm or mkv"; }

std::optional<RecordFormat> record_format_of(const std::string& path, RecordFormat fallback) {
    if (path == "-") return fallback;
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: in "out.d/clip" the dot is at 3 and the
    // slash at 5, so the fallback applies. "clip." does reach the parser, with an empty extension,
    // and gives nullopt.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fallback;
    return parse_record_format(path.substr(dot + 1));
}

int default_record_scale(RecordFormat format) { return format == RecordFormat::gif ? 1 : 3; }

std::optional<Recording> Recording::open(const std::string& path, RecordFormat format, int scale, std::string& error,
                                         RecordingFile file) {
    if (format == RecordFormat::gif) {
        auto gif = GifRecorder::open(path, scale, error, media::kThreadsFromCores, std::move(file));
        if (!gif) return std::nullopt;
        return Recording(std::move(*gif));
    }
    auto video = VideoRecorder::open(path, video_format(format), scale, error, std::move(file));
    if (!video) return std::nullopt;
    return Recording(std::move(*video));
}

std::optional<Recording> Recording::open_pictures(const std::string& path, RecordFormat format, Size size, int rate,
                                                  std::unique_ptr<PictureSource> source, std::string& error,
                                                  RecordingFile file) {
    std::optional<Recording> opened;
    if (format == RecordFormat::gif) {
        // Capped before use so that the recorder and the clock set up below run at the same rate.
        rate = std::min(rate, kMaxGifViewRate);
        auto gif = GifRecorder::open_pictures(path, size, rate, error, media::kThreadsFromCores, std::move(file));
        if (gif) opened.emplace(Recording(std::move(*gif)));
    } else {
        auto video = VideoRecorder::open_pictures(path, video_format(format), size, rate, error, std::move(file));
        if (video) opened.emplace(Recording(std::move(*video)));
    }
    // Source and clock are set together: on_frame() tests one and finish() the other.
    if (opened) {
        opened->source_ = std::move(source);
        opened->times_.emplace(rate);
    }
    return opened;
}

void Recording::on_frame(const machine::Pc& pc) {
    if (!source_) {
        std::visit([&](auto& recorder) { recorder.on_frame(pc); }, recorder_);
        return;
    }
    source_->on_frame(pc);
    const media::Palette palette = displayed_palette(pc.dac());
    // A frame can bring several pictures or none: at 60 a second, a BIOS tick of about 1/18.2 s
    // brings three or four. The pixels are handed on before the next draw() invalidates them.
    times_->frame(pc.tick_count(), [&](std::uint64_t index, double t) {
        const auto pixels = source_->draw(t);
        std::visit([&](auto& recorder) { recorder.on_picture(pixels, palette, index); }, recorder_);
    });
}

std::string Recording::failure() const {
    return std::visit([](const auto& recorder) { return recorder.failure(); }, recorder_);
}

std::string Recording::end_failed() {
    std::string error;
    finish(error);
    return error;
}

const std::string& Recording::path() const {
    return std::visit([](const auto& recorder) -> const std::string& { return recorder.path(); }, recorder_);
}

bool Recording::finish(std::string& error) {
    if (times_) {
        const std::uint64_t end = times_->end();
        return std::visit([&](auto& recorder) { return recorder.finish_pictures(end, error); }, recorder_);
    }
    return std::visit([&](auto& recorder) { return recorder.finish(error); }, recorder_);
}

void Recording::abandon() {
    std::visit([](auto& recorder) { recorder.abandon(); }, recorder_);
}

}  // namespace host
