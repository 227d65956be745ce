// A recording of the presented frames in the format its name asks for: an
// animated GIF (host/record/gif_recorder.h) or a video clip
// (host/record/video_recorder.h); of the program's 320 x 200 frames, or
// of true-colour pictures drawn between them at a rate of their own (the
// smooth view, host/record/smooth_pictures.h).
#ifndef FLYOVER_HOST_RECORD_RECORDING_H
#define FLYOVER_HOST_RECORD_RECORDING_H

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "host/record/gif_recorder.h"
#include "host/record/record_format.h"
#include "host/record/smooth_pictures.h"
#include "host/record/video_recorder.h"

namespace host {

// "gif", "mp4", "webm", "mkv".
const char* record_extension(RecordFormat format);
std::optional<RecordFormat> parse_record_format(const std::string& name);
// The formats as a usage message lists them: "gif, mp4, webm or mkv".
std::string record_format_list();
// The format a recording's name asks for by its extension (any case);
// `fallback` for "-" (standard output) and a name without an extension (a
// pipe, a device). Nullopt for any other extension.
std::optional<RecordFormat> record_format_of(const std::string& path, RecordFormat fallback);
// Scale 1 keeps a GIF small; a clip's pixels stay crisp through sites
// that encode it again at 3 (960x720).
int default_record_scale(RecordFormat format);

// A recording of the run asked for up front (--record): none without a path.
struct RecordingOptions {
    std::string path;
    RecordFormat format = RecordFormat::gif;
    int scale = 1;
};

class Recording {
public:
    // Nullopt and one line naming the file (or the scale) on failure.
    static std::optional<Recording> open(const std::string& path, RecordFormat format, int scale, std::string& error,
                                         RecordingFile file = {});
    // A recording of `source`'s pictures of `size`, `rate` a second (a GIF
    // takes at most kMaxGifViewRate), on the presented frames' clock.
    static std::optional<Recording> open_pictures(const std::string& path, RecordFormat format, Size size, int rate,
                                                  std::unique_ptr<PictureSource> source, std::string& error,
                                                  RecordingFile file = {});

    void on_frame(const machine::Pc& pc);
    // "PATH: cannot write: reason" once a write has failed; "" until then.
    std::string failure() const;
    // Ends a recording whose write failed, and says so in one line: it
    // keeps its frames before the failure, and says how many.
    std::string end_failed();
    bool finish(std::string& error);
    void abandon();
    // The file's name: after finish(), the one it got.
    const std::string& path() const;

private:
    explicit Recording(std::variant<GifRecorder, VideoRecorder> recorder) : recorder_(std::move(recorder)) {}
    std::variant<GifRecorder, VideoRecorder> recorder_;
    // A recording of pictures: what draws them, and when they are due.
    std::unique_ptr<PictureSource> source_;
    std::optional<PictureTimes> times_;
};

}  // namespace host

#endif
