#include "host/window/window_outputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "host/smooth/smooth_pictures.h"
#include "host/window/desktop_folders.h"

namespace host {

FreeNames::FreeNames(const std::vector<std::string>& option_outputs, std::filesystem::path folder)
    : folder_(std::move(folder)) {
    for (const auto& path : option_outputs) named_.add(path, media::Dash::standard_output);
}

std::string FreeNames::make_folder() const {
    if (folder_.empty()) return {};
    const std::string failure = host::make_folder(folder_);
    return failure.empty() ? failure : folder_.string() + ": cannot make the folder: " + failure;
}

std::string FreeNames::first(const char* extension, int from) const {
    for (int n = from; n <= 9999; ++n) {
        const std::string name = numbered(n, extension);
        struct stat status {};
        const bool free = lstat(name.c_str(), &status) != 0 && errno == ENOENT;
        if (free && !named_.contains(name, media::Dash::file)) return name;
    }
    return {};
}

std::function<std::string(const std::string&)> FreeNames::after(const char* extension) const {
    return [this, extension](const std::string& taken) {
        int n = 0;
        const std::string file = std::filesystem::path(taken).filename().string();
        return std::sscanf(file.c_str(), "flyover-%d.", &n) == 1 ? first(extension, n + 1) : std::string();
    };
}

std::string FreeNames::range(const char* extension) const {
    return numbered(1, extension) + " to " + numbered(9999, extension);
}

std::string FreeNames::numbered(int n, const char* extension) const {
    char name[32];
    std::snprintf(name, sizeof name, "flyover-%04d.%s", n, extension);
    return folder_.empty() ? std::string(name) : (folder_ / name).string();
}

std::vector<std::string> option_outputs(const WindowOptions& options) {
    const SessionOptions& session = options.session;
    std::vector<std::string> paths = {session.trace_path, options.recording.path, options.record_keys_path};
    for (const auto& request : session.screenshots) paths.push_back(request.path);
    std::erase(paths, std::string());
    return paths;
}

void WindowOutputs::toggle_recording(const ShownSmoothView* smooth) {
    if (recording_) {
        finish_recording();
        return;
    }
    if (const std::string failure = clip_names_.make_folder(); !failure.empty()) {
        notices_.fail(failure);
        return;
    }
    const char* extension = record_extension(settings_.record_format);
    const std::string name = clip_names_.first(extension);
    if (name.empty()) {
        notices_.fail("no free name " + clip_names_.range(extension) + " for a recording");
        return;
    }
    std::string error;
    const RecordingFile file{.live = true, .next_name = clip_names_.after(extension)};
    std::string what;
    if (smooth) {
        // A clip's sides are even; the view is drawn by a view of the
        // recording's own, so the window may show what it likes meanwhile.
        const bool clip = settings_.record_format != RecordFormat::gif;
        const Size size{std::max(2, clip ? smooth->size.width & ~1 : smooth->size.width),
                        std::max(2, clip ? smooth->size.height & ~1 : smooth->size.height)};
        const int rate = clip ? settings_.view_rate : std::min(settings_.view_rate, kMaxGifViewRate);
        recording_ = Recording::open_pictures(name, settings_.record_format, size, rate,
                                              smooth_pictures(size, smooth->aspect), error, file);
        what = ", the smooth view at " + std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
               std::to_string(rate) + " a second";
    } else {
        recording_ = Recording::open(name, settings_.record_format, settings_.record_scale, error, file);
    }
    if (recording_) {
        recording_since_ = Steady::now();
        notices_.say("recording " + name + what + " (F10 stops)");
    } else {
        notices_.fail(error);
    }
}

void WindowOutputs::on_presented(const machine::Pc& pc) {
    if (!recording_) return;
    recording_->on_frame(pc);
    if (!recording_->failure().empty()) {
        notices_.fail(recording_->end_failed() + "; the recording stopped");
        recording_.reset();
    }
}

bool WindowOutputs::finish_recording() {
    if (!recording_) return true;
    std::string error;
    const bool written = recording_->finish(error);
    if (written) notices_.say("saved " + recording_->path());
    else notices_.fail(error);
    recording_.reset();
    return written;
}

void WindowOutputs::save_screenshot(const VgaMirror& mirror, const ShownSmoothView* smooth) {
    if (const std::string failure = picture_names_.make_folder(); !failure.empty()) {
        notices_.fail(failure);
        return;
    }
    const std::string name = picture_names_.first("png");
    if (name.empty()) {
        notices_.fail("no free name " + picture_names_.range("png") + " for a screenshot");
        return;
    }
    media::AtomicFile file(name);
    file.never_replace(picture_names_.after("png"));
    const std::string failure =
        smooth ? media::write_rgb_png(file, {smooth->size.width, smooth->size.height,
                                             smooth->view.draw(smooth->size, smooth->t, smooth->aspect)})
               : mirror.write_png(file, settings_.picture_scale);
    if (failure.empty()) notices_.say("saved " + file.path());
    else notices_.fail(name + ": cannot write: " + failure);
}

}  // namespace host
