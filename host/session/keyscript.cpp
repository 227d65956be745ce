#include "host/session/keyscript.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>

namespace host {

namespace {

struct KeyName {
    std::string_view name;
    std::uint8_t make;
};

constexpr std::array<KeyName, 10> kKeyNames = {{{"esc", 0x01},
                                                {"a", 0x1E},
                                                {"z", 0x2C},
                                                {"space", 0x39},
                                                {"up", 0x48},
                                                {"pgup", 0x49},
                                                {"left", 0x4B},
                                                {"right", 0x4D},
                                                {"down", 0x50},
                                                {"pgdn", 0x51}}};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A word for messages: printable, and not too long.
std::string shown(std::string_view word) {
    std::string out;
    for (char c : word.substr(0, 40)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    if (word.size() > 40) out += "...";
    return out;
}

std::optional<std::uint8_t> parse_event(std::string_view word, std::string& error) {
    if (word.size() >= 3 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        unsigned value = 0;
        const auto digits = word.substr(2);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (ec != std::errc{} || end != digits.data() + digits.size() || digits.size() > 2) {
            error = "bad byte '" + shown(word) + "', expected 0x00 to 0xff";
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(value);
    }
    if (word.size() >= 2 && (word[0] == '+' || word[0] == '-')) {
        const auto make = key_make_code(word.substr(1));
        if (!make) {
            error = "unknown key name '" + shown(word.substr(1)) + "' (esc a z space up pgup left right down pgdn)";
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(word[0] == '+' ? *make : *make + 128);
    }
    error = "bad event '" + shown(word) + "', expected +NAME, -NAME or 0xNN";
    return std::nullopt;
}

std::optional<std::uint64_t> parse_frame(std::string_view word, std::string& error) {
    std::uint64_t frame = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), frame, 10);
    if (ec == std::errc::result_out_of_range ||
        (ec == std::errc{} && end == word.data() + word.size() && frame > kMaxScriptFrame)) {
        error = "frame number " + shown(word) + " is too large (at most 2147483647)";
        return std::nullopt;
    }
    if (ec != std::errc{} || end != word.data() + word.size()) {
        error = "bad frame number '" + shown(word) + "'";
        return std::nullopt;
    }
    if (frame < 1) {
        error = "frame number 0, the first frame is 1";
        return std::nullopt;
    }
    return frame;
}

}  // namespace

std::optional<std::uint8_t> key_make_code(std::string_view name) {
    for (const auto& key : kKeyNames) {
        if (key.name == name) return key.make;
    }
    return std::nullopt;
}

namespace {

// Calls `take(word)` for each word of `line` in turn while it returns true.
template <typename Take>
void for_each_word(std::string_view line, Take take) {
    for (std::size_t i = 0; i < line.size();) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start && !take(line.substr(start, i - start))) return;
    }
}

// One line's frame and events into `keys` (its bytes' room reused, so that
// a run reading its script as it goes allocates nothing): true for a line
// with events, false for a blank or comment line, or with the message of
// the line's first error in `error`.
bool parse_line(std::string_view line, FrameKeys& keys, std::string& error) {
    keys.bytes.clear();
    if (line.find('\0') != std::string_view::npos) {
        error = "NUL byte in the line";
        return false;
    }
    std::size_t words = 0;
    bool comment = false;
    for_each_word(line, [&](std::string_view word) {
        if (words++ == 0) {
            comment = word.front() == '#';
            const auto frame = comment ? std::nullopt : parse_frame(word, error);
            if (frame) keys.frame = *frame;
            return frame.has_value();
        }
        const auto byte = parse_event(word, error);
        if (byte) keys.bytes.push_back(*byte);
        return byte.has_value();
    });
    if (!error.empty() || comment || words == 0) return false;
    if (words == 1) {
        error = "frame " + std::to_string(keys.frame) + " has no events";
        return false;
    }
    return true;
}

std::string too_many_bytes(std::uint64_t frame) {
    return "frame " + std::to_string(frame) + " has more than " + std::to_string(kMaxFrameBytes) + " key bytes";
}

}  // namespace

ParsedScript parse_key_script(std::string_view text) {
    ParsedScript result;
    std::map<std::uint64_t, std::vector<std::uint8_t>> frames;
    int line_number = 0;
    // A byte-order mark from an editor is not part of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::size_t pos = 0;
    FrameKeys keys;
    while (pos <= text.size()) {
        // Lines end in LF, CR LF or a lone CR.
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        ++line_number;
        pos = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
        std::string error;
        const bool has_keys = parse_line(line, keys, error);
        if (!error.empty()) {
            result.error = ScriptError{line_number, std::move(error)};
            return result;
        }
        if (has_keys) {
            auto& bytes = frames[keys.frame];
            bytes.insert(bytes.end(), keys.bytes.begin(), keys.bytes.end());
            if (bytes.size() > kMaxFrameBytes) {
                result.error = ScriptError{line_number, too_many_bytes(keys.frame)};
                return result;
            }
        }
        if (end == text.size()) break;
    }
    for (auto& [frame, bytes] : frames) result.script.frames.push_back({frame, std::move(bytes)});
    return result;
}

// A script's lines as parse_key_script splits them (a byte-order mark
// skipped; LF, CR LF or CR ending each; what follows the last end is a
// line too), from pieces read into a buffer that grows only for a line
// longer than it.
class ScriptLines {
public:
    explicit ScriptLines(ScriptRead read_in) : read(std::move(read_in)), buffer(kPiece) {}

    // The next line, valid until the next call; false at the end or on a
    // failed read (read_error).
    bool next(std::string_view& line) {
        for (;;) {
            if (first) {  // a byte-order mark is known once three bytes are
                if (!fill()) return false;
                continue;
            }
            const std::string_view rest(buffer.data() + begin, end - begin);
            // Only what came since the last look is searched.
            const std::size_t at = rest.find_first_of("\r\n", scanned);
            // A CR at the end of what is read may be the first half of CR LF.
            if (at != std::string_view::npos && (rest[at] == '\n' || at + 1 < rest.size() || ended)) {
                line = rest.substr(0, at);
                begin += at + (rest.substr(at).starts_with("\r\n") ? 2 : 1);
                scanned = 0;
                ++number;
                return true;
            }
            if (ended) {
                if (done) return false;
                done = true;
                line = rest;
                begin = end;
                ++number;
                return true;
            }
            scanned = at != std::string_view::npos ? at : rest.size();
            if (!fill()) return false;
        }
    }

    static constexpr std::size_t kPiece = 1 << 16;
    std::size_t total = 0;  // bytes read
    int number = 0;         // of the line returned last
    int read_error = 0;

private:
    bool fill() {
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        if (end == buffer.size()) buffer.resize(buffer.size() * 2);
        const long got = read(buffer.data() + end, buffer.size() - end);
        if (got < 0) {
            read_error = errno != 0 ? errno : EIO;
            return false;
        }
        if (got == 0) ended = true;
        end += static_cast<std::size_t>(got);
        total += static_cast<std::size_t>(got);
        if (first) {
            if (end < 3 && !ended) return true;
            first = false;
            if (std::string_view(buffer.data(), end).starts_with("\xEF\xBB\xBF")) begin = 3;
        }
        return true;
    }

    ScriptRead read;
    std::vector<char> buffer;
    std::size_t begin = 0, end = 0;  // what is read and not yet returned
    std::size_t scanned = 0;         // of it, searched for a line end
    bool first = true, ended = false, done = false;
};

CheckedScript check_key_script(const ScriptRead& read, std::size_t limit) {
    CheckedScript checked;
    ScriptLines lines(read);
    std::string_view line;
    FrameKeys keys;
    std::size_t frame_bytes = 0;  // of the frame of the lines just before
    while (lines.next(line)) {
        if (lines.total > limit) break;
        std::string error;
        const bool has_keys = parse_line(line, keys, error);
        if (!error.empty()) {
            checked.error = ScriptError{lines.number, std::move(error)};
            return checked;
        }
        if (!has_keys) continue;
        if (checked.last_frame > keys.frame) {
            checked.rising = false;
            return checked;
        }
        if (keys.frame != checked.last_frame) frame_bytes = 0;
        checked.last_frame = keys.frame;
        frame_bytes += keys.bytes.size();
        if (frame_bytes > kMaxFrameBytes) {
            checked.error = ScriptError{lines.number, too_many_bytes(keys.frame)};
            return checked;
        }
    }
    checked.read_error = lines.read_error;
    checked.too_long = lines.total > limit;
    return checked;
}

StreamedScript::StreamedScript(ScriptRead read) : lines_(std::make_unique<ScriptLines>(std::move(read))) {
    // A checked frame's bytes fit: the frames allocate nothing.
    next_.bytes.reserve(kMaxFrameBytes);
    bytes_.reserve(kMaxFrameBytes);
}
StreamedScript::~StreamedScript() = default;

int StreamedScript::read_error() const { return lines_->read_error; }

const std::vector<std::uint8_t>* StreamedScript::bytes_for(std::uint64_t frame) {
    bytes_.clear();
    for (;;) {
        if (!have_next_) {
            if (failure_ || lines_->read_error != 0) break;
            std::string_view line;
            if (!lines_->next(line)) break;
            std::string error;
            have_next_ = parse_line(line, next_, error);
            if (!error.empty()) {
                failure_ = ScriptError{lines_->number, std::move(error)};
                break;
            }
            if (!have_next_) continue;
        }
        if (next_.frame > frame) break;
        if (next_.frame == frame) bytes_.insert(bytes_.end(), next_.bytes.begin(), next_.bytes.end());
        have_next_ = false;
    }
    return bytes_.empty() ? nullptr : &bytes_;
}

std::string format_script_line(std::uint64_t frame, const std::vector<std::uint8_t>& bytes) {
    std::string line = std::to_string(frame);
    for (const std::uint8_t byte : bytes) {
        line += ' ';
        const KeyName* named = nullptr;
        for (const auto& key : kKeyNames) {
            if (key.make == (byte & 0x7F)) named = &key;
        }
        if (named) {
            line += (byte & 0x80) ? '-' : '+';
            line += named->name;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", byte);
            line += hex;
        }
    }
    return line;
}

const std::vector<std::uint8_t>* ScriptCursor::bytes_for(std::uint64_t frame) {
    if (!script_) return nullptr;
    const auto& frames = script_->frames;
    while (next_ < frames.size() && frames[next_].frame < frame) ++next_;
    if (next_ < frames.size() && frames[next_].frame == frame) return &frames[next_++].bytes;
    return nullptr;
}

}  // namespace host
