/*
 * Turns presented frames, or true-colour pictures, into the frames of a GIF animation, with times
 * in hundredths of a second. One of the two open functions makes the recorder, and a nonzero rate_
 * marks it as one of pictures. Frames take their time from BIOS ticks and may be scaled up;
 * pictures take theirs from their index and are mapped to palette indices. Both kinds end in
 * finish_at(), guarded by finished_, which also stops later frames and passes from a moved
 * recorder to its successor.
 */
#include "host/record/gif_recorder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "host/base/base.h"

namespace host {
// A tick is kPitCountsPerTick / kPitHz s; rounded half up, in integers.
std::uint64_t ticks_to_hundredths(std::uint64_t ticks) {
    using machine::kPitCountsPerTick, machine::kPitHz;
    // Doubling both sides lets half a unit be added without fractions. One tick is 5.49 hundredths
    // and gives 5, two are 10.99 and give 11.
    return (ticks * 100 * kPitCountsPerTick * 2 + kPitHz) / (2 * kPitHz);
}

std::uint64_t ticks_between(std::uint32_t earlier, std::uint32_t later) {
    // The day is added before subtracting so the unsigned value cannot wrap below zero. From the
    // day's last tick to tick 2 is 3; equal ticks give 0, so a gap of a whole day is lost.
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
        // At scale 1 the buffer stays empty, because picture() then passes the frame buffer
        // straight through.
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

void NearestColours::use(const media::Palette& palette) {
    // The empty test matters on first use: a palette equal to the default palette_ would otherwise
    // leave no table for operator() to index.
    if (palette == palette_ && !found_.empty()) return;
    palette_ = palette;
    // Three channels of 6 bits make 18 bits, one entry per colour. Refilling with 0 forgets the
    // matches for the old palette.
    found_.assign(std::size_t{1} << 18, 0);
}

std::uint8_t NearestColours::operator()(std::uint32_t argb) {
    // Keeps the top six bits of each 8-bit channel and drops alpha: 0xFFFF8000 gives r 63, g 32, b
    // 0.
    const std::uint32_t r = argb >> 18 & 0x3f, g = argb >> 10 & 0x3f, b = argb >> 2 & 0x3f;
    std::uint16_t& found = found_[r << 12 | g << 6 | b];
    if (found == 0) {
        const int red = machine::expand_dac(std::uint8_t(r)), green = machine::expand_dac(std::uint8_t(g)),
                  blue = machine::expand_dac(std::uint8_t(b));
        int best = 0, best_distance = 1 << 30;
        for (int i = 0; i < 256; ++i) {
            const media::Rgb& c = palette_[std::size_t(i)];
            const int dr = c.red - red, dg = c.green - green, db = c.blue - blue;
            const int distance = dr * dr + dg * dg + db * db;
            // Strictly less, so among equally near entries the lowest index wins.
            if (distance < best_distance) {
                best = i;
                best_distance = distance;
            }
        }
        // Stored one up to keep 0 free for "not looked up"; index 255 becomes 256, which is why
        // the entries are 16 bits wide.
        found = static_cast<std::uint16_t>(best + 1);
    }
    return static_cast<std::uint8_t>(found - 1);
}

std::optional<GifRecorder> GifRecorder::open_pictures(const std::string& path, Size size, int rate, std::string& error,
                                                      int threads, RecordingFile file) {
    std::vector<std::uint8_t> scaled;
    try {
        // One index per pixel. on_picture() later takes this buffer's size as the size each
        // picture must have.
        scaled.resize(std::size_t(size.width) * std::size_t(size.height));
    } catch (const std::bad_alloc&) {
        error = recording_failure(path, "out of memory");
        return std::nullopt;
    }
    std::string reason;
    auto animation = media::GifAnimation::create(
        path, {size.width, size.height, threads, media::Dash::standard_output, file.live, std::move(file.next_name)},
        reason);
    if (!animation) {
        error = recording_failure(path, reason);
        return std::nullopt;
    }
    GifRecorder recorder(1, std::move(*animation), std::move(scaled));
    // At least 1, since 0 means a recording of frames and the rate is also a divisor.
    recorder.rate_ = std::clamp(rate, 1, kMaxGifViewRate);
    return recorder;
}

GifRecorder::GifRecorder(int scale, media::GifAnimation animation, std::vector<std::uint8_t> scaled)
    : scale_(scale), animation_(std::move(animation)), scaled_(std::move(scaled)) {}

// The source is marked finished so that its destructor leaves the moved animation alone.
GifRecorder::GifRecorder(GifRecorder&& other) noexcept
    : scale_(other.scale_),
      animation_(std::move(other.animation_)),
      scaled_(std::move(other.scaled_)),
      times_(other.times_),
      finished_(std::exchange(other.finished_, true)),
      rate_(other.rate_),
      nearest_(std::move(other.nearest_)),
      pictures_(other.pictures_) {}

GifRecorder& GifRecorder::operator=(GifRecorder&& other) noexcept {
    if (this != &other) {
        std::string ignored;
        // The recording held until now is completed before it is replaced; its error is dropped.
        finish(ignored);
        scale_ = other.scale_;
        animation_ = std::move(other.animation_);
        scaled_ = std::move(other.scaled_);
        times_ = other.times_;
        finished_ = std::exchange(other.finished_, true);
        rate_ = other.rate_;
        nearest_ = std::move(other.nearest_);
        pictures_ = other.pictures_;
    }
    return *this;
}

// A failure here goes unreported, so a caller who needs to know calls finish() first.
GifRecorder::~GifRecorder() {
    std::string ignored;
    finish(ignored);
}

std::span<const std::uint8_t> GifRecorder::picture(const std::uint8_t* frame_buffer) {
    if (scale_ == 1) return {frame_buffer, machine::kFrameBufferSize};
    // The returned span views scaled_, which the next call overwrites.
    scale_frame(frame_buffer, scale_, scaled_.data());
    return scaled_;
}

void GifRecorder::on_frame(const std::uint8_t* frame_buffer, const machine::DacPalette& dac, std::uint32_t tick) {
    if (finished_) return;
    const std::uint64_t at = times_.add(tick);
    animation_.add_frame(picture(frame_buffer), displayed_palette(dac), ticks_to_hundredths(at));
}

// Hundredths of a second to the nearest, as for the program's frames.
std::uint64_t GifRecorder::picture_hundredths(std::uint64_t index) const {
    // Rounds the time since the start, not each delay, so errors don't add up: at rate 30,
    // pictures 1, 2 and 3 fall at 3, 7 and 10.
    const auto rate = static_cast<std::uint64_t>(rate_);
    return (index * 200 + rate) / (2 * rate);
}

void GifRecorder::on_picture(std::span<const std::uint32_t> pixels, const media::Palette& palette,
                             std::uint64_t index) {
    // The size test also keeps the transform below within scaled_.
    if (finished_ || rate_ == 0 || pixels.size() != scaled_.size()) return;
    nearest_.use(palette);
    std::transform(pixels.begin(), pixels.end(), scaled_.begin(),
                   [this](std::uint32_t argb) { return nearest_(argb); });
    animation_.add_frame(scaled_, palette, picture_hundredths(index));
    // One past the latest index, not a count: skipped indices are included.
    pictures_ = index + 1;
}

bool GifRecorder::finish_pictures(std::uint64_t end, std::string& error) {
    // The end is never earlier than one picture after the last: with pictures 0 to 4 taken, an end
    // of 3 becomes 5.
    return finish_at(pictures_ > 0 ? picture_hundredths(std::max(end, pictures_)) : 0, error);
}

void GifRecorder::abandon() {
    if (finished_) return;
    finished_ = true;
    animation_.abandon();
}

bool GifRecorder::finish(std::string& error) {
    if (rate_ > 0) return finish_pictures(pictures_, error);
    // Three frames one tick apart have 2 ticks elapsed and end at 3, which is 16 hundredths. With
    // no frames the end is 0.
    return finish_at(times_.frames() > 0 ? ticks_to_hundredths(times_.elapsed() + 1) : 0, error);
}

bool GifRecorder::finish_at(std::uint64_t end, std::string& error) {
    if (finished_) return true;
    // Set before writing, so a failed finish is not tried again; later calls return true and leave
    // error untouched.
    finished_ = true;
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
