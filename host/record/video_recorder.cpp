#include "host/record/video_recorder.h"

#include <new>
#include <utility>

#include "host/base/base.h"
#include "host/screen/aspect.h"

namespace host {

media::VideoLayout video_layout(int scale) {
    media::VideoLayout layout{machine::kScreenWidth, machine::kScreenHeight, scale, {}};
    for (int row = 0; row < kAspectRows * scale; ++row) layout.source_rows.push_back(aspect_source_row(row / scale));
    return layout;
}

std::optional<VideoRecorder> VideoRecorder::open(const std::string& path, media::VideoFormat format, int scale,
                                                 std::string& error, RecordingFile file) {
    if (scale < 1 || scale > kMaxRecordScale) {
        error = "--record-scale " + std::to_string(scale) + ": the scale must be from 1 to 4";
        return std::nullopt;
    }
    media::VideoSettings settings;
    settings.format = format;
    try {
        settings.layout = video_layout(scale);
    } catch (const std::bad_alloc&) {
        error = recording_failure(path, "out of memory");
        return std::nullopt;
    }
    // One time unit is one BIOS tick.
    settings.time_numerator = static_cast<int>(machine::kPitCountsPerTick);
    settings.time_denominator = static_cast<int>(machine::kPitHz);
    settings.dash = media::Dash::standard_output;
    settings.next_name = std::move(file.next_name);
    std::string reason;
    auto clip = media::VideoClip::create(path, settings, reason);
    if (!clip) {
        error = recording_failure(path, reason);
        return std::nullopt;
    }
    return VideoRecorder(std::move(*clip));
}

void VideoRecorder::on_frame(const std::uint8_t* frame_buffer, const machine::DacPalette& dac, std::uint32_t tick) {
    clip_.add_frame({frame_buffer, machine::kFrameBufferSize}, displayed_palette(dac), times_.add(tick));
}

bool VideoRecorder::finish(std::string& error) {
    std::string reason;
    if (!clip_.finish(times_.frames() > 0 ? times_.elapsed() + 1 : 1, reason)) {
        error = recording_failure(path(), reason);
        return false;
    }
    return true;
}

void VideoRecorder::abandon() { clip_.abandon(); }

std::string VideoRecorder::failure() const {
    const std::string reason = clip_.failure();
    return reason.empty() ? std::string() : recording_failure(path(), reason);
}

}  // namespace host
