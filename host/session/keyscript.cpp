#include "host/session/keyscript.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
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

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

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

ParsedScript parse_key_script(std::string_view text) {
    ParsedScript result;
    std::map<std::uint64_t, std::vector<std::uint8_t>> frames;
    int line_number = 0;
    // A byte-order mark from an editor is not part of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // Lines end in LF, CR LF or a lone CR.
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        ++line_number;
        pos = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
        if (line.find('\0') != std::string_view::npos) {
            result.error = ScriptError{line_number, "NUL byte in the line"};
            return result;
        }
        const auto words = split_words(line);
        if (words.empty() || words[0].front() == '#') {
            if (end == text.size()) break;
            continue;
        }
        std::string error;
        const auto frame = parse_frame(words[0], error);
        if (!frame) {
            result.error = ScriptError{line_number, error};
            return result;
        }
        if (words.size() == 1) {
            result.error = ScriptError{line_number, "frame " + std::to_string(*frame) + " has no events"};
            return result;
        }
        auto& bytes = frames[*frame];
        for (std::size_t i = 1; i < words.size(); ++i) {
            const auto byte = parse_event(words[i], error);
            if (!byte) {
                result.error = ScriptError{line_number, error};
                return result;
            }
            bytes.push_back(*byte);
        }
        if (bytes.size() > kMaxFrameBytes) {
            result.error = ScriptError{line_number, "frame " + std::to_string(*frame) + " has more than " +
                                                        std::to_string(kMaxFrameBytes) + " key bytes"};
            return result;
        }
        if (end == text.size()) break;
    }
    for (auto& [frame, bytes] : frames) result.script.frames.push_back({frame, std::move(bytes)});
    return result;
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
