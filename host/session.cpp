/*
 * Runs a session by watching the program's reads of the tick counter. Each read passes through
 * on_tick_read to the frame tracker, which tells when a frame begins and when it has been
 * presented. At the beginning, scripted key bytes go to the machine; at presentation, the trace
 * line is written and requested pictures are copied in memory. open() loads the script and starts
 * the trace beforehand, and finish() is for after the run, when it reports trace errors and writes
 * the copies as PNG files.
 */
#include "host/session.h"

#include <cerrno>
#include <cstring>
#include <zlib.h>

#include "frame/game.h"

namespace host {

static_assert(kMaxFrameBytes + 1 <= machine::kKeyboardQueueSize,
              "a frame's script bytes and the closing Escape must fit the keyboard queue");

// Reads of 5, 5, 5, 6 give begins, none, none, presented. The read that ends the wait starts
// nothing: the next one begins the following frame, whatever its value, and becomes the new
// start_.
FrameTracker::Event FrameTracker::feed(std::uint32_t tick) {
    if (expect_start_) {
        expect_start_ = false;
        start_ = tick;
        ++frame_;
        return Event::begins;
    }
    if (tick != start_) {  // the wait's own test: any difference ends it
        expect_start_ = true;
        return Event::presented;
    }
    return Event::none;
}

std::uint8_t expand_dac(std::uint8_t six_bit) {
    const unsigned v = six_bit & 0x3Fu;
    // The top two bits are repeated at the bottom so the range is filled: 63 gives 252 | 3 = 255,
    // 32 gives 128 | 2 = 130, and 0 stays 0.
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

media::Palette displayed_palette(const machine::DacPalette& dac) {
    media::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {expand_dac(dac[i].red), expand_dac(dac[i].green), expand_dac(dac[i].blue)};
    return palette;
}

namespace {

// Long enough for every field at its widest.
constexpr std::size_t kTraceLineSize = 200;

// Formats into a caller's buffer: a presented frame allocates nothing.
void format_trace_line(char (&line)[kTraceLineSize], std::uint64_t frame,
                       std::span<const std::uint8_t> picture) {
    const auto crc = crc32(crc32(0L, Z_NULL, 0), picture.data(), static_cast<uInt>(picture.size()));
    std::snprintf(line, sizeof line, "%llu %d %d %d %d %d %d %d %d %08lx",
                  static_cast<unsigned long long>(frame), view_pos_x, view_pos_y, view_pos_z,
                  view_ang_x, view_ang_y, speed, autopilot_on, autopilot_timer,
                  static_cast<unsigned long>(crc));
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file; false with a reason naming it. A directory opens but
// cannot be read, and is an error like any other read failure.
bool read_whole_file(const std::string& path, std::string& text, std::string& error) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, got);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells them
    // apart.
    if (std::ferror(file.get())) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::string trace_line(std::uint64_t frame, std::span<const std::uint8_t> picture) {
    char line[kTraceLineSize];
    format_trace_line(line, frame, picture);
    return line;
}

Session::Session(const SessionOptions& options, machine::Pc& pc) : pc_(pc), options_(options) {}

Session::~Session() {
    // With a trace path of "-" the stream is stdout, which the session does not own and must leave
    // open.
    if (trace_ && trace_owned_) std::fclose(trace_);
}

// On failure this returns null with the reason in `error`. The script is parsed before the trace
// is opened, because mode "w" empties an existing file and a bad script should not cost the user
// an old trace.
std::unique_ptr<Session> Session::open(const SessionOptions& options, machine::Pc& pc, std::string& error) {
    std::unique_ptr<Session> session(new Session(options, pc));
    if (!options.keys_path.empty()) {
        std::string text;
        if (!read_whole_file(options.keys_path, text, error)) return nullptr;
        auto parsed = parse_key_script(text);
        if (parsed.error) {
            error = options.keys_path + ":" + std::to_string(parsed.error->line) + ": " + parsed.error->message;
            return nullptr;
        }
        session->script_ = std::move(parsed.script);
    }
    // The cursor holds the address of the session's own script, so that script must stay in place
    // as long as the cursor is used. Without a keys file it points at an empty one.
    session->cursor_ = ScriptCursor(&session->script_);

    if (options.trace_path == "-") {
        session->trace_ = stdout;
    } else if (!options.trace_path.empty()) {
        session->trace_ = std::fopen(options.trace_path.c_str(), "w");
        if (!session->trace_) {
            error = options.trace_path + ": cannot write: " + std::strerror(errno);
            return nullptr;
        }
        session->trace_owned_ = true;
    }
    if (session->trace_) std::fprintf(session->trace_, "%s\n", kTraceHeader);

    for (const auto& request : options.screenshots) {
        Capture capture;
        capture.request = request;
        // Sized now, so that taking the picture during the run is a plain copy.
        capture.pixels.resize(machine::kFrameBufferSize);
        session->captures_.push_back(std::move(capture));
    }
    return session;
}

void Session::on_tick_read(std::uint32_t value) {
    switch (tracker_.feed(value)) {
    case FrameTracker::Event::begins: frame_begins(tracker_.frame()); break;
    case FrameTracker::Event::presented: frame_presented(tracker_.frame()); break;
    case FrameTracker::Event::none: break;
    }
}

// The bytes reach port 0x60 before this tick read returns, so the frame
// sees them from its first look at the keys.
void Session::frame_begins(std::uint64_t frame) {
    if (const auto* bytes = cursor_.bytes_for(frame)) {
        for (const std::uint8_t byte : *bytes) feed(frame, byte);
    }
    // With a limit of 100, Escape goes in as frame 101 begins, once frame 100 has been presented,
    // and after any script bytes for that frame.
    if (options_.frames && frame == *options_.frames + 1) feed(frame, kEscapeMake);
}

void Session::feed(std::uint64_t frame, std::uint8_t byte) {
    // The hook hears only of bytes the machine accepted.
    if (pc_.press_byte(byte) && fed_hook_) fed_hook_(frame, byte);
}

void Session::frame_presented(std::uint64_t frame) {
    ++presented_;
    const std::span<const std::uint8_t> picture(pc_.frame_buffer(), machine::kFrameBufferSize);
    if (trace_) {
        char line[kTraceLineSize];
        format_trace_line(line, frame, picture);
        std::fprintf(trace_, "%s\n", line);
        if (options_.flush_trace) std::fflush(trace_);
    }
    for (auto& capture : captures_) {
        // The search goes on after a match, since several requests may name the same frame.
        if (capture.request.frame != frame) continue;
        std::memcpy(capture.pixels.data(), picture.data(), picture.size());
        // The colours are taken together with the pixels, because the program may change the DAC
        // before finish() writes the file.
        capture.palette = displayed_palette(pc_.dac());
        capture.taken = true;
    }
    if (presented_hook_) presented_hook_(frame);
}

bool Session::finish(std::string& error) {
    // Buffered lines are pushed out first; otherwise a full disk might not show in ferror until
    // the stream is closed, too late to report.
    if (trace_) std::fflush(trace_);
    if (trace_ && std::ferror(trace_)) {
        error = options_.trace_path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    for (const auto& capture : captures_) {
        if (!capture.taken) {
            error = capture.request.path + ": frame " + std::to_string(capture.request.frame) +
                    " was never presented (the run presented " + std::to_string(presented_) + ")";
            return false;
        }
        const media::IndexedImage image{320, 200, capture.pixels, &capture.palette};
        const std::string failure = media::write_indexed_png(capture.request.path, image);
        if (!failure.empty()) {
            error = capture.request.path + ": cannot write: " + failure;
            return false;
        }
    }
    return true;
}

int run_program(const std::vector<std::string>& map_names) {
    std::vector<std::string> args;
    args.emplace_back("flyover");
    args.insert(args.end(), map_names.begin(), map_names.end());
    // The pointers lead into the strings of `args`, so they are collected only once it is
    // complete: growing it could move the strings. The closing null is not counted in the argument
    // count.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    Program_Reset_State();
    return Program_Main(static_cast<int>(args.size()), argv.data());
}

}  // namespace host
