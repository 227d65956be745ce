#include "host/record/gif_recorder.h"

#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "host/base/base.h"

namespace host {
// A tick is kPitCountsPerTick / kPitHz s; rounded half up, in integers.
std::uint64_t ticks_to_hundredths(std::uint64_t ticks) {
    using machine::kPitCountsPerTick, machine::kPitHz;
    return (ticks * 100 * kPitCountsPerTick * 2 + kPitHz) / (2 * kPitHz);
}

std::uint64_t ticks_between(std::uint32_t earlier, std::uint32_t later) {
    return (std::uint64_t{later} + machine::kTicksPerDay - earlier) % machine::kTicksPerDay;
}

std::string recording_failure(const std::string& path, const std::string& reason) {
    static constexpr std::string_view kOutOfMemory = "out of memory";
    const std::string name = shown_output_name(path);
    if (reason.starts_with(kOutOfMemory))
        return name + ": out of memory while recording" + reason.substr(kOutOfMemory.size());
    if (reason.starts_with("stopped by")) return name + ": " + reason;
    return name + ": cannot write: " + reason;
}

std::optional<GifRecorder> GifRecorder::open(const std::string& path, int scale, std::string& error, int threads,
                                             RecordingFile file) {
    if (scale < 1 || scale > kMaxRecordScale) {
        error = "--record-scale " + std::to_string(scale) + ": the scale must be from 1 to 4";
        return std::nullopt;
    }
    std::vector<std::uint8_t> scaled;
    try {
        if (scale > 1) scaled.resize(static_cast<std::size_t>(record_width(scale)) * record_height(scale));
    } catch (const std::bad_alloc&) {
        error = recording_failure(path, "out of memory");
        return std::nullopt;
    }
    std::string reason;
    auto animation = media::GifAnimation::create(path,
                                                 {record_width(scale), record_height(scale), threads,
                                                  media::Dash::standard_output, file.live, std::move(file.next_name)},
                                                 reason);
    if (!animation) {
        error = recording_failure(path, reason);
        return std::nullopt;
    }
    return GifRecorder(scale, std::move(*animation), std::move(scaled));
}

GifRecorder::GifRecorder(int scale, media::GifAnimation animation, std::vector<std::uint8_t> scaled)
    : scale_(scale), animation_(std::move(animation)), scaled_(std::move(scaled)) {}

GifRecorder::GifRecorder(GifRecorder&& other) noexcept
    : scale_(other.scale_),
      animation_(std::move(other.animation_)),
      scaled_(std::move(other.scaled_)),
      times_(other.times_),
      finished_(std::exchange(other.finished_, true)) {}

GifRecorder& GifRecorder::operator=(GifRecorder&& other) noexcept {
    if (this != &other) {
        std::string ignored;
        finish(ignored);
        scale_ = other.scale_;
        animation_ = std::move(other.animation_);
        scaled_ = std::move(other.scaled_);
        times_ = other.times_;
        finished_ = std::exchange(other.finished_, true);
    }
    return *this;
}

GifRecorder::~GifRecorder() {
    std::string ignored;
    finish(ignored);
}

std::span<const std::uint8_t> GifRecorder::picture(const std::uint8_t* frame_buffer) {
    if (scale_ == 1) return {frame_buffer, machine::kFrameBufferSize};
    scale_frame(frame_buffer, scale_, scaled_.data());
    return scaled_;
}

void GifRecorder::on_frame(const std::uint8_t* frame_buffer, const machine::DacPalette& dac, std::uint32_t tick) {
    if (finished_) return;
    const std::uint64_t at = times_.add(tick);
    animation_.add_frame(picture(frame_buffer), displayed_palette(dac), ticks_to_hundredths(at));
}

void GifRecorder::abandon() {
    if (finished_) return;
    finished_ = true;
    animation_.abandon();
}

bool GifRecorder::finish(std::string& error) {
    if (finished_) return true;
    finished_ = true;
    const std::uint64_t end = times_.frames() > 0 ? ticks_to_hundredths(times_.elapsed() + 1) : 0;
    std::string reason;
    if (!animation_.finish(end, reason)) {
        error = recording_failure(path(), reason);
        return false;
    }
    return true;
}

std::string GifRecorder::failure() const {
    const std::string& reason = animation_.error();
    return reason.empty() ? std::string() : recording_failure(path(), reason);
}

}  // namespace host
