#include "host/session/session.h"

#include "host/screen/picture_scale.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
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

// The whole script ("-": standard input), at most kMaxScriptBytes; false
// with a reason naming it. A directory opens but cannot be read, and is an
// error like any other read failure. A signal ends a wait for a pipe.
bool read_script_file(const std::string& path, std::string& text, std::string& error) {
    const std::string name = shown_input_name(path);
    Descriptor file;
    file.fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        error = name + ": cannot open: " + std::strerror(errno);
        return false;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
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
        std::string text;
        if (!read_script_file(options.keys_path, text, error)) return nullptr;
        auto parsed = parse_key_script(text);
        if (parsed.error) {
            error = shown_input_name(options.keys_path) + ":" + std::to_string(parsed.error->line) + ": " +
                    parsed.error->message;
            return nullptr;
        }
        session->script_ = std::move(parsed.script);
    }
    session->cursor_ = ScriptCursor(&session->script_);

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
    if (const auto* bytes = frame <= script_until_ ? cursor_.bytes_for(frame) : nullptr) {
        for (const std::uint8_t byte : *bytes) press(byte);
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
        if (capture.request.frame != frame) continue;
        std::memcpy(capture.pixels.data(), picture.data(), picture.size());
        capture.palette = displayed_palette(pc_.dac());
        capture.taken = true;
    }
    if (presented_hook_) presented_hook_(frame);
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
        if (const std::string failure =
                write_picture_png(*capture.file, capture.pixels, capture.palette, options_.screenshot_scale);
            !failure.empty())
            failed(name + ": cannot write: " + failure);
    }
    return error.empty();
}

}  // namespace host
