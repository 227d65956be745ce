/*
 * Picks free numbered names for what the window saves, and drives the one recording that can be
 * open at a time. A candidate name must have no file, be named by no output option and be held by
 * no socket. It then goes to the writer with a callback that finds a later number, for when the
 * name is taken meanwhile. Whether recording_ is set decides if F10 starts or stops, and the
 * recording's hold lasts until it finishes or fails.
 */
#include "host/window/window_outputs.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "host/smooth/smooth_pictures.h"
#include "host/window/desktop_folders.h"

namespace host {

namespace {

// Only `taken` makes first() pass over a name; `unheld` means no hold could be had, and the name
// is used all the same.
enum class Hold { held, taken, unheld };

// Holds `name` (a file in a folder) by binding a socket to an abstract
// address made of the folder's device and inode and the file's name. Where
// there are no such sockets the name is not held, and only the final
// rename guards it, as it always does.
Hold hold_name(const std::filesystem::path& name, NameHold& hold) {
    // A bare file name has an empty parent path, on which stat would fail, so "." stands in for
    // it.
    const std::filesystem::path folder = name.has_parent_path() ? name.parent_path() : ".";
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) return Hold::unheld;
    // Device and inode identify the folder itself, so two processes that reach it by different
    // paths still build the same key.
    const std::string key = "flyover-name/" + std::to_string(status.st_dev) + "/" + std::to_string(status.st_ino) +
                            "/" + name.filename().string();
    sockaddr_un address{};
    // The one extra byte is the leading NUL; a key that does not fit is left unheld rather than
    // cut short, as two cut keys could be equal.
    if (key.size() + 1 > sizeof address.sun_path) return Hold::unheld;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, key.data(), key.size());  // a leading NUL: abstract, no file
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Hold::unheld;
    // In an abstract address every byte within the length belongs to the name, so only the bytes
    // used are counted.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
    // bind tests and takes the name in one step, so of two processes that try at once only one
    // gets it. The socket never listens: being open is the hold.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        hold = NameHold(fd);
        return Hold::held;
    }
    // Read before close, which may set errno itself.
    const int error_number = errno;
    ::close(fd);
    return error_number == EADDRINUSE ? Hold::taken : Hold::unheld;
}

}  // namespace

// Closes the hold it had before taking the other's, so assigning {} releases a name. The other is
// left at -1 and its destructor closes nothing.
NameHold& NameHold::operator=(NameHold&& other) noexcept {
    if (this != &other) {
        if (socket_ >= 0) ::close(socket_);
        socket_ = std::exchange(other.socket_, -1);
    }
    return *this;
}

NameHold::~NameHold() {
    if (socket_ >= 0) ::close(socket_);
}

FreeNames::FreeNames(const std::vector<std::string>& option_outputs, std::filesystem::path folder)
    : folder_(std::move(folder)) {
    for (const auto& path : option_outputs) named_.add(path, media::Dash::standard_output);
}

std::string FreeNames::make_folder() const {
    if (folder_.empty()) return {};
    // The qualifier is needed: inside the class, the member of the same name hides the free
    // function.
    const std::string failure = host::make_folder(folder_);
    return failure.empty() ? failure : folder_.string() + ": cannot make the folder: " + failure;
}

std::string FreeNames::first(const char* extension, int from, NameHold* hold) const {
    for (int n = from; n <= 9999; ++n) {
        const std::string name = numbered(n, extension);
        struct stat status {};
        // lstat, so a symbolic link counts as a file even when its target is missing. An error
        // other than ENOENT leaves the name unproven, and it is passed over.
        const bool free = lstat(name.c_str(), &status) != 0 && errno == ENOENT;
        if (!free || named_.contains(name, media::Dash::file)) continue;
        NameHold held;
        if (hold_name(name, held) == Hold::taken) continue;
        // Without `hold` the socket closes on return: the name was checked against other holders
        // but is not kept.
        if (hold) *hold = std::move(held);
        return name;
    }
    return {};
}

// The function keeps `this` and the pointer `extension`, so both must outlive it. After
// "flyover-0007.png" the search starts at 8; after 9999, or for a name of another form, it gives
// "". The later name is not held.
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
    // The folder comes first: in a missing one every name looks free, but hold_name could not stat
    // it and the name would go unheld.
    if (const std::string failure = clip_names_.make_folder(); !failure.empty()) {
        notices_.fail(failure);
        return;
    }
    const char* extension = record_extension(settings_.record_format);
    // Local until the recording opens, so each early return and a failed open release the name.
    NameHold hold;
    const std::string name = clip_names_.first(extension, 1, &hold);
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
        // Clearing the lowest bit makes 1023x767 into 1022x766 for a clip; a GIF keeps odd sides.
        // The floor of 2 covers a drawable with a side of 0 or 1.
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
        recording_name_ = std::move(hold);
        recording_since_ = Steady::now();
        notices_.say("recording " + name + what + " (F10 stops)");
    } else {
        notices_.fail(error);
    }
}

void WindowOutputs::on_presented(const machine::Pc& pc) {
    if (!recording_) return;
    recording_->on_frame(pc);
    // end_failed() gives the line to show, so it is called before the reset. The hold goes last,
    // once the recording is gone.
    if (!recording_->failure().empty()) {
        notices_.fail(recording_->end_failed() + "; the recording stopped");
        recording_.reset();
        recording_name_ = {};
    }
}

// With nothing running this is true, so callers may call it unconditionally. After a failed write
// the recording and its hold are dropped too, and the next F10 starts afresh.
bool WindowOutputs::finish_recording() {
    if (!recording_) return true;
    std::string error;
    const bool written = recording_->finish(error);
    if (written) notices_.say("saved " + recording_->path());
    else notices_.fail(error);
    recording_.reset();
    recording_name_ = {};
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
    // No hold is kept for a picture; a name taken since first() looked is met by moving on to the
    // next free number.
    file.never_replace(picture_names_.after("png"));
    const std::string failure =
        smooth ? media::write_rgb_png(file, {smooth->size.width, smooth->size.height,
                                             smooth->view.draw(smooth->size, smooth->t, smooth->aspect)})
               : mirror.write_png(file, settings_.picture_scale);
    // The path is asked of the file, as it may have moved on from `name`.
    if (failure.empty()) notices_.say("saved " + file.path());
    else notices_.fail(name + ": cannot write: " + failure);
}

}  // namespace host
