#include "host/session/session.h"

#include "host/screen/picture_scale.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <libdeflate.h>

#include "program/frame/game.h"

namespace host {

static_assert(kMaxFrameBytes + 1 <= machine::kKeyboardQueueSize,
              "a frame's script bytes and the closing Escape must fit the keyboard queue");

namespace {

// Long enough for every field at its widest.
constexpr std::size_t kTraceLineSize = 200;

// Formats into a caller's buffer: a presented frame allocates nothing.
void format_trace_line(char (&line)[kTraceLineSize], std::uint64_t frame, std::span<const std::uint8_t> picture) {
    // The CRC-32 of zlib and PNG, by libdeflate: four times zlib's speed.
    const auto crc = libdeflate_crc32(0, picture.data(), picture.size());
    view_state view;
    Read_View_State(&view);
    std::snprintf(line, sizeof line, "%llu %d %d %d %d %d %d %d %d %08lx", static_cast<unsigned long long>(frame),
                  view.pos_x, view.pos_y, view.pos_z, view.ang_x, view.ang_y, view.speed, view.autopilot_on,
                  view.autopilot_timer, static_cast<unsigned long>(crc));
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd > STDERR_FILENO) ::close(fd);
    }
};

}  // namespace

namespace {

// All of `fd`, at most kMaxScriptBytes; false with a reason naming it. A
// directory opens but cannot be read, and is an error like any other read
// failure.
bool read_all(int fd, const std::string& name, std::string& text, std::string& error) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            error = name + ": cannot read: " + std::strerror(errno);
            return false;
        }
        if (got == 0) return true;
        if (text.size() + static_cast<std::size_t>(got) > kMaxScriptBytes) {
            error = name + ": more than 64 MiB, too long for a key script";
            return false;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// A script opened as a name or "-" asks: a signal ends a wait for a pipe.
bool open_script_file(const std::string& path, Descriptor& file, std::string& error) {
    file.fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file.fd >= 0) return true;
    error = shown_input_name(path) + ": cannot open: " + std::strerror(errno);
    return false;
}

// A script parsed whole: its frames in any order.
class HeldScript : public ScriptKeys {
public:
    explicit HeldScript(KeyScript script) : script_(std::move(script)) {}
    const std::vector<std::uint8_t>* bytes_for(std::uint64_t frame) override { return cursor_.bytes_for(frame); }

private:
    KeyScript script_;
    ScriptCursor cursor_{&script_};
};

// Reads a text from its start: a file from `start` on (pread, so that
// each reader has an offset of its own), or text in memory.
ScriptRead file_reader(std::shared_ptr<const Descriptor> file, off_t start) {
    return [file = std::move(file), offset = start](char* buffer, std::size_t size) mutable -> long {
        for (;;) {
            const ssize_t got = ::pread(file->fd, buffer, size, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) offset += got;
            return got;
        }
    };
}

ScriptRead text_reader(std::shared_ptr<const std::string> text) {
    return [text = std::move(text), at = std::size_t{0}](char* buffer, std::size_t size) mutable -> long {
        const std::size_t count = std::min(size, text->size() - at);
        std::memcpy(buffer, text->data() + at, count);
        at += count;
        return static_cast<long>(count);
    };
}

std::string script_error(const std::string& name, const ScriptError& error) {
    return name + ":" + std::to_string(error.line) + ": " + error.message;
}

// Checks a script read by `from_start()`, then reads it as the run needs
// it: streamed when its frames rise, else parsed whole.
std::unique_ptr<ScriptKeys> checked_script(const std::string& name, const std::function<ScriptRead()>& from_start,
                                           std::uint64_t& last_frame, std::string& error) {
    const CheckedScript checked = check_key_script(from_start(), kMaxScriptBytes);
    if (checked.read_error != 0) {
        error = name + ": cannot read: " + std::strerror(checked.read_error);
        return nullptr;
    }
    if (checked.too_long) {
        error = name + ": more than 64 MiB, too long for a key script";
        return nullptr;
    }
    if (checked.error) {
        error = script_error(name, *checked.error);
        return nullptr;
    }
    if (checked.rising) {
        last_frame = checked.last_frame;
        return std::make_unique<StreamedScript>(from_start());
    }
    // Frames out of order are put in order, which takes the whole script.
    std::string text;
    const ScriptRead read = from_start();
    char chunk[65536];
    for (long got; (got = read(chunk, sizeof chunk)) != 0;) {
        if (got < 0) {
            error = name + ": cannot read: " + std::strerror(errno);
            return nullptr;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    auto parsed = parse_key_script(text);
    if (parsed.error) {
        error = script_error(name, *parsed.error);
        return nullptr;
    }
    last_frame = parsed.script.frames.empty() ? 0 : parsed.script.frames.back().frame;
    return std::make_unique<HeldScript>(std::move(parsed.script));
}

}  // namespace

// The whole script ("-": standard input), at most kMaxScriptBytes; false
// with a reason naming it.
bool read_script_file(const std::string& path, std::string& text, std::string& error) {
    Descriptor file;
    return open_script_file(path, file, error) && read_all(file.fd, shown_input_name(path), text, error);
}

std::unique_ptr<ScriptKeys> open_script(const std::string& path, std::uint64_t& last_frame, std::string& error) {
    const std::string name = shown_input_name(path);
    auto file = std::make_shared<Descriptor>();
    if (!open_script_file(path, *file, error)) return nullptr;
    struct stat status {};
    if (fstat(file->fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        auto text = std::make_shared<std::string>();
        if (!read_all(file->fd, name, *text, error)) return nullptr;
        return checked_script(
            name, [text] { return text_reader(text); }, last_frame, error);
    }
    if (static_cast<std::uint64_t>(status.st_size) > kMaxScriptBytes) {
        error = name + ": more than 64 MiB, too long for a key script";
        return nullptr;
    }
    // Standard input may be a file read from where it stands.
    const off_t start = std::max<off_t>(0, ::lseek(file->fd, 0, SEEK_CUR));
    return checked_script(
        name, [file, start] { return file_reader(file, start); }, last_frame, error);
}

std::string trace_line(std::uint64_t frame, std::span<const std::uint8_t> picture) {
    char line[kTraceLineSize];
    format_trace_line(line, frame, picture);
    return line;
}

Session::Session(const SessionOptions& options, machine::Pc& pc) : pc_(pc), options_(options) {}

Session::~Session() = default;

std::unique_ptr<Session> Session::open(const SessionOptions& options, machine::Pc& pc, std::string& error) {
    std::unique_ptr<Session> session(new Session(options, pc));
    if (!options.keys_path.empty()) {
        session->script_ = open_script(options.keys_path, session->last_script_frame_, error);
        if (!session->script_) return nullptr;
    }

    if (!options.trace_path.empty()) {
        session->trace_ = std::make_unique<media::AtomicFile>(options.trace_path, media::Dash::standard_output);
        if (!session->trace_->stream()) {
            error = shown_output_name(options.trace_path) + ": cannot write: " + session->trace_->error();
            return nullptr;
        }
        session->write_trace(kTraceHeader);
    }

    for (const auto& request : options.screenshots) {
        Capture capture;
        capture.request = request;
        capture.file = std::make_unique<media::AtomicFile>(request.path, media::Dash::standard_output);
        if (!capture.file->stream()) {
            error = shown_output_name(request.path) + ": cannot write: " + capture.file->error();
            return nullptr;
        }
        capture.pixels.resize(machine::kFrameBufferSize);
        if (options.smooth_view)
            capture.argb.reserve(std::size_t(options.smooth_view->size.width) *
                                 std::size_t(options.smooth_view->size.height));
        session->captures_.push_back(std::move(capture));
    }
    return session;
}

void Session::on_tick_read(std::uint32_t value) {
    switch (tracker_.feed(value)) {
    case FrameTracker::Event::begins:
        frame_beginning_ = true;
        frame_begins(tracker_.frame());
        frame_beginning_ = false;
        break;
    case FrameTracker::Event::presented: frame_presented(tracker_.frame()); break;
    case FrameTracker::Event::none: break;
    }
}

// Bytes taken in a frame's wait (or before the first frame) reach port 0x60
// at the program's next platform call: the frame after the one begun last
// looks at them first.
void Session::on_key_taken(std::uint8_t byte) {
    if (key_hook_) key_hook_(tracker_.frame() + (frame_beginning_ ? 0 : 1), byte);
}

// The bytes reach port 0x60 before this tick read returns, so the frame
// sees them from its first look at the keys.
void Session::frame_begins(std::uint64_t frame) {
    if (script_ && frame <= script_until_) {
        if (const auto* bytes = script_->bytes_for(frame)) {
            for (const std::uint8_t byte : *bytes) press(byte);
        }
        note_script_failure();
    }
    if (options_.frames && frame == *options_.frames + 1) press(kEscapeMake);
}

void Session::frame_presented(std::uint64_t frame) {
    ++presented_;
    const std::span<const std::uint8_t> picture(pc_.frame_buffer(), machine::kFrameBufferSize);
    if (trace_) {
        char line[kTraceLineSize];
        format_trace_line(line, frame, picture);
        write_trace(line);
    }
    // A trace nobody can read any more ends the run in order.
    if (output_failed() || stopping_) press(kEscapeMake);
    for (auto& capture : captures_) {
        if (capture.request.frame != frame || screenshot_source_) continue;
        std::memcpy(capture.pixels.data(), picture.data(), picture.size());
        capture.palette = displayed_palette(pc_.dac());
        capture.taken = true;
    }
    if (presented_hook_) presented_hook_(frame);
    for (auto& capture : captures_) {
        if (capture.request.frame != frame || !screenshot_source_) continue;
        const media::ArgbImage image = screenshot_source_(pc_);
        capture.argb.assign(image.pixels.begin(), image.pixels.end());
        capture.argb_size = {image.width, image.height};
        capture.taken = true;
    }
}

// A script that changed after it was checked ends the run in order, with
// the error checking it would have given.
void Session::note_script_failure() {
    const auto failure = script_->failure();
    const int read_error = script_->read_error();
    if (!script_failure_.empty() || (!failure && read_error == 0)) return;
    const std::string name = shown_input_name(options_.keys_path);
    script_failure_ = failure ? script_error(name, *failure) : name + ": cannot read: " + std::strerror(read_error);
    stopping_ = true;
}

void Session::write_trace(const char* line) {
    if (!trace_failure_.empty()) return;
    errno = 0;
    if (std::fprintf(trace_->stream(), "%s\n", line) < 0 ||
        (options_.flush_trace && std::fflush(trace_->stream()) != 0) || std::ferror(trace_->stream()))
        trace_failure_ = errno != 0 ? std::strerror(errno) : "a write failed";
}

bool Session::finish(std::string& error) {
    // Every output is finished; the first failure is the one reported.
    auto failed = [&error](std::string why) {
        if (error.empty()) error = std::move(why);
    };
    error.clear();
    if (!script_failure_.empty()) failed(script_failure_);
    if (trace_ && !(trace_failure_.empty() && trace_->commit()))
        failed(shown_output_name(options_.trace_path) +
               ": cannot write: " + (trace_failure_.empty() ? trace_->error() : trace_failure_));
    for (auto& capture : captures_) {
        const std::string name = shown_output_name(capture.request.path);
        if (!capture.taken) {
            failed(name + ": frame " + std::to_string(capture.request.frame) +
                   " was never presented (the run presented " + std::to_string(presented_) + ")");
            continue;
        }
        const std::string failure =
            capture.argb.empty()
                ? write_picture_png(*capture.file, capture.pixels, capture.palette, options_.screenshot_scale)
                : media::write_rgb_png(*capture.file,
                                       {capture.argb_size.width, capture.argb_size.height, capture.argb});
        if (!failure.empty()) failed(name + ": cannot write: " + failure);
    }
    return error.empty();
}

}  // namespace host
