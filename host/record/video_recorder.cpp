/*
 * Writes frames or true-colour pictures into a video clip whose time unit depends on which of the
 * two it takes. open() counts in BIOS ticks and times a frame by the ticks elapsed since the
 * first; open_pictures() counts in pictures, so a picture's index is its time. Both create the
 * clip through one helper, and both ways of finishing work out an end in the clip's own unit and
 * pass it to finish_at(), which closes the clip and words a failure.
 */
#include "host/record/video_recorder.h"

#include <algorithm>
#include <new>
#include <utility>

#include "host/base/base.h"
#include "host/screen/aspect.h"

namespace host {

namespace {

// The encoder's threads for pictures of `size`: one a million pixels (two
// at 1080p, four from 4K on). One keeps up with the program's frames; at
// 1080p60 it takes 5 ms a picture, a third of the time there is.
int picture_encoder_threads(Size size) {
    // Widened before multiplying so that a large size does not overflow int. 320 x 200 is 64,000
    // pixels, which divides to 0 and is raised to 1; 7680 x 4320 divides to 33 and is held at 4.
    return std::clamp(int(std::int64_t{size.width} * size.height / 1'000'000), 1, 4);
}

// The clip at `path` ("-": standard output); "PATH: cannot write: reason" when not.
std::optional<media::VideoClip> create_clip(const std::string& path, media::VideoSettings settings, RecordingFile file,
                                            std::string& error) {
    settings.dash = media::Dash::standard_output;
    settings.next_name = std::move(file.next_name);
    std::string reason;
    auto clip = media::VideoClip::create(path, settings, reason);
    if (!clip) error = recording_failure(path, reason);
    return clip;
}

}  // namespace

media::VideoLayout video_layout(int scale) {
    media::VideoLayout layout{machine::kScreenWidth, machine::kScreenHeight, scale, {}};
    // One entry per output row: at scale 2, output rows 0 and 1 both look up aspect row 0, and
    // rows 2 and 3 aspect row 1.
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
    auto clip = create_clip(path, settings, std::move(file), error);
    if (!clip) return std::nullopt;
    return VideoRecorder(std::move(*clip));
}

std::optional<VideoRecorder> VideoRecorder::open_pictures(const std::string& path, media::VideoFormat format, Size size,
                                                          int rate, std::string& error, RecordingFile file) {
    media::VideoSettings settings;
    settings.format = format;
    settings.layout = media::true_colour_layout(size.width, size.height);
    settings.true_colour = true;
    settings.time_numerator = 1;
    settings.time_denominator = rate;
    settings.dash = media::Dash::standard_output;
    settings.encoder_threads = picture_encoder_threads(size);
    auto clip = create_clip(path, settings, std::move(file), error);
    if (!clip) return std::nullopt;
    return VideoRecorder(std::move(*clip), true);
}

void VideoRecorder::on_frame(const std::uint8_t* frame_buffer, const machine::DacPalette& dac, std::uint32_t tick) {
    clip_.add_frame({frame_buffer, machine::kFrameBufferSize}, displayed_palette(dac), times_.add(tick));
}

bool VideoRecorder::finish(std::string& error) {
    // The end is at least 1, even when nothing was added. Pictures 0 to 9 end at 10; frames at 0
    // and 7 ticks end at 8, which gives the last one its tick.
    if (of_pictures_) return finish_at(std::max<std::uint64_t>(pictures_, 1), error);
    return finish_at(times_.frames() > 0 ? times_.elapsed() + 1 : 1, error);
}

bool VideoRecorder::finish_pictures(std::uint64_t end, std::string& error) {
    // `end` can be 0 when no frame was presented, hence the floor of 1; an end that falls before
    // the last picture taken is moved up past it.
    return finish_at(std::max<std::uint64_t>({end, pictures_, 1}), error);
}

bool VideoRecorder::finish_at(std::uint64_t end, std::string& error) {
    std::string reason;
    if (!clip_.finish(end, reason)) {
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
