/*
 * Turns the text of a settings file into a Settings value and back. Both directions go through one
 * table, kKeys, whose entries pair a key's spelling with a reader and a writer. Parsing cuts the
 * text into lines, looks each key up and lets its reader fill in a field, collecting a message for
 * a line that fails. Saving reads the file afresh, edits that text line by line with the writers'
 * values and replaces the file, so it relies on the same line splitting and key matching as
 * parsing.
 */
#include "host/settings/settings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "host/record/recording.h"
#include "media/atomic_file.h"
#include "media/video/video.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// A settings file is a few hundred bytes; anything far larger is no such file.
constexpr std::size_t kMaxFileSize = 1 << 20;

// Only spaces and tabs count, so a carriage return or newline stays. Once a first other character
// is found a last one exists too, so the second search cannot fail.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The key as the table spells it: lower case, one space between words
// ("Window_Size" and "window  size" are "window size").
std::string normal_key(std::string_view key) {
    std::string normal;
    for (const char c : key) {
        const bool space = c == ' ' || c == '\t' || c == '_' || c == '-';
        if (space) {
            // Adds a space only after a word character, which drops leading separators and folds a
            // run of them into one.
            if (!normal.empty() && normal.back() != ' ') normal += ' ';
        } else {
            // Changes ASCII letters only, whatever the locale; the bytes of UTF-8 text pass
            // through as they are.
            normal += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    // Runs are already folded, so at most one space is left at the end, as after "Scale_".
    if (!normal.empty() && normal.back() == ' ') normal.pop_back();
    return normal;
}

// For values that are words, compared as loosely as keys: "Smooth" matches "smooth". Separators
// change here too, so a word to compare with must not contain "_" or "-".
std::string lower(std::string_view text) { return normal_key(text); }

// A line of the file: a comment or a blank line, a key with its value, or
// neither.
struct Line {
    // Comment is the default, so an empty Line{} stands for a blank line or a comment, with an
    // empty key that matches no table entry.
    enum Kind { comment, setting, junk } kind = comment;
    std::string key;
    // Points into the text that was split, which must outlive the Line; the key is a copy because
    // it is respelled.
    std::string_view value;
};

Line split_line(std::string_view text) {
    // A file with CRLF line ends leaves the carriage return on the line. It goes first, since
    // trim() would stop at it and keep the blanks before it.
    if (text.ends_with('\r')) text.remove_suffix(1);
    text = trim(text);
    if (text.empty() || text.front() == '#') return {};
    // The first "=" divides the line, so a value may contain more of them, as a folder name can.
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) return {Line::junk, {}, {}};
    return {Line::setting, normal_key(text.substr(0, equals)), trim(text.substr(equals + 1))};
}

// Cuts at newlines without copying: the views hold only while `text` does. A final newline adds no
// empty line, so "a\nb\n" and "a\nb" both give two, and empty text gives none. Carriage returns
// stay on the lines for change_settings() to keep.
std::vector<std::string_view> lines_of(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// How a key's value is read and written. `read` gives "" or what is wrong
// with the value; `write` the value `settings` holds, or nothing.
struct Key {
    // Must be in the form normal_key() produces, lower case with single spaces, or find_key()
    // could not match it.
    std::string_view name;
    // The example and the meaning go only into a new file's header; they set no default.
    std::string_view example;
    std::string_view meaning;
    std::string (*read)(std::string_view value, const fs::path& home, Settings& settings);
    std::optional<std::string> (*write)(const Settings& settings);
};

// Takes the text whole or not at all: "12px" fails because the conversion stops before the end,
// "+3" and " 3" because from_chars accepts neither a plus sign nor a leading blank, and a number
// too large for int through the error code.
std::optional<int> whole_number(std::string_view text, int low, int high) {
    int number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || number < low || number > high)
        return std::nullopt;
    return number;
}

// A bad value leaves `into` unset rather than as it was; parse_settings() passes a trial copy, so
// the earlier value survives there.
std::string read_number(std::string_view value, int low, int high, std::optional<int>& into) {
    into = whole_number(value, low, high);
    if (into) return {};
    return "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

std::string read_yes_no(std::string_view value, std::optional<bool>& into) {
    const std::string word = lower(value);
    if (word == "yes" || word == "true" || word == "on" || word == "1") into = true;
    else if (word == "no" || word == "false" || word == "off" || word == "0") into = false;
    else return "expected yes or no";
    return {};
}

// Unset stays unset, which tells change_settings() to leave the key's line alone.
std::optional<std::string> yes_no(const std::optional<bool>& value) {
    if (!value) return std::nullopt;
    return *value ? "yes" : "no";
}

std::optional<std::string> number(const std::optional<int>& value) {
    if (!value) return std::nullopt;
    return std::to_string(*value);
}

// For "960x720" the x is at 3, giving 960 and 720; blanks around the x are allowed, as in "960 x
// 720". The height is looked at only when the width was good, so testing the height alone also
// catches a missing x or a bad width.
std::string read_size(std::string_view value, Settings& settings) {
    const auto x = value.find_first_of("xX");
    const auto width = x == std::string_view::npos ? std::nullopt : whole_number(trim(value.substr(0, x)), 1, 16384);
    const auto height = width ? whole_number(trim(value.substr(x + 1)), 1, 16384) : std::nullopt;
    if (!height) return "expected WIDTHxHEIGHT, each from 1 to 16384 (as 960x720)";
    settings.window_size = Size{*width, *height};
    return {};
}

// The tilde is expanded here and only for the user's own home: "~/clips" becomes `home`/clips,
// while "~name/clips" and relative paths are refused.
std::string read_folder(std::string_view value, const fs::path& home, Settings& settings) {
    if (value == "~") settings.save_folder = home;
    else if (value.starts_with("~/")) settings.save_folder = home / std::string(value.substr(2));
    else if (value.starts_with('/')) settings.save_folder = fs::path(std::string(value));
    else return "expected a folder from the root (/...) or from home (~/...)";
    return {};
}

// The order here is the order of the header's list and of lines appended to a file. What a writer
// gives must be text its reader accepts, or a saved setting would be refused at the next start.
const std::array<Key, 10> kKeys{{
    {"window size", "960x720", "the window's size when it opens",
     [](std::string_view v, const fs::path&, Settings& s) { return read_size(v, s); },
     [](const Settings& s) -> std::optional<std::string> {
         if (!s.window_size) return std::nullopt;
         return std::to_string(s.window_size->width) + "x" + std::to_string(s.window_size->height);
     }},
    {"fullscreen", "no", "yes: open fullscreen (F11 toggles)",
     [](std::string_view v, const fs::path&, Settings& s) { return read_yes_no(v, s.fullscreen); },
     [](const Settings& s) { return yes_no(s.fullscreen); }},
    {"scale", "3", "the window 3 x 320x240, over window size (--scale)",
     [](std::string_view v, const fs::path&, Settings& s) { return read_number(v, 1, 32, s.scale); },
     [](const Settings& s) { return number(s.scale); }},
    {"aspect", "4:3", "4:3 as on a CRT, or square pixels (--aspect)",
     [](std::string_view v, const fs::path&, Settings& s) -> std::string {
         s.aspect = parse_aspect(lower(v));
         return s.aspect ? "" : "expected 4:3 or square";
     },
     [](const Settings& s) -> std::optional<std::string> {
         if (!s.aspect) return std::nullopt;
         return *s.aspect == Aspect::crt ? "4:3" : "square";
     }},
    {"view", "exact", "exact, or smooth: drawn at the window's size",
     [](std::string_view v, const fs::path&, Settings& s) -> std::string {
         s.view = parse_view(lower(v));
         return s.view ? "" : "expected exact or smooth";
     },
     [](const Settings& s) -> std::optional<std::string> {
         if (!s.view) return std::nullopt;
         return view_name(*s.view);
     }},
    {"record format", "mp4", "F10's clips: gif, mp4, webm or mkv (--record-format)",
     [](std::string_view v, const fs::path&, Settings& s) -> std::string {
         s.record_format = parse_record_format(lower(v));
         if (!s.record_format) return "expected " + record_format_list();
         if (*s.record_format != RecordFormat::gif && !media::video_built_in()) {
             // The format was understood but cannot be recorded in this build, so it is unset
             // again and reported as a problem with its own message.
             s.record_format.reset();
             return "clips are not built in (this flyover was built without FFmpeg's libraries)";
         }
         return {};
     },
     [](const Settings& s) -> std::optional<std::string> {
         if (!s.record_format) return std::nullopt;
         return record_extension(*s.record_format);
     }},
    {"record scale", "3", "F10's clips, each pixel N x N, 1 to 4 (--record-scale)",
     [](std::string_view v, const fs::path&, Settings& s) { return read_number(v, 1, 4, s.record_scale); },
     [](const Settings& s) { return number(s.record_scale); }},
    {"picture scale", "1", "F12's pictures, each pixel N x N, 1 to 4 (--picture-scale)",
     [](std::string_view v, const fs::path&, Settings& s) { return read_number(v, 1, 4, s.picture_scale); },
     [](const Settings& s) { return number(s.picture_scale); }},
    {"save folder", "~/Pictures/flyover", "where F10 and F12 save (--save-dir)",
     [](std::string_view v, const fs::path& home, Settings& s) { return read_folder(v, home, s); },
     [](const Settings& s) -> std::optional<std::string> {
         if (!s.save_folder) return std::nullopt;
         return s.save_folder->string();
     }},
    {"hint shown", "yes", "no: \"F1: keys\" shows when the window opens",
     [](std::string_view v, const fs::path&, Settings& s) { return read_yes_no(v, s.hint_shown); },
     [](const Settings& s) { return yes_no(s.hint_shown); }},
}};

// Expects a name already put through normal_key(). The pointer is into the constant table; null
// means no such key.
const Key* find_key(const std::string& name) {
    const auto key = std::find_if(kKeys.begin(), kKeys.end(), [&](const Key& k) { return k.name == name; });
    return key == kKeys.end() ? nullptr : &*key;
}

// What a new file starts with: what it is, and every key.
std::string header() {
    std::string text =
        "# flyover's settings. The window reads them when it opens, and writes here\n"
        "# what you change in it (its size, fullscreen, the view); runs without a\n"
        "# window never read them. One setting a line, KEY = VALUE; a line starting\n"
        "# with # is a comment; a key left out has its default. Options on the\n"
        "# command line win over this file. The keys, with examples:\n";
    std::size_t width = 0;
    // The widest "name = example" sets the column, the 3 being for " = ". The save folder's 11 + 3
    // + 18 = 32 is the longest, so "fullscreen = no", 15 long, gets 17 blanks and the meanings
    // line up.
    for (const Key& key : kKeys) width = std::max(width, key.name.size() + 3 + key.example.size());
    for (const Key& key : kKeys) {
        std::string example = std::string(key.name) + " = " + std::string(key.example);
        example.resize(width, ' ');
        text += "#   " + example + "  " + std::string(key.meaning) + "\n";
    }
    return text + "\n";
}

// Reads the whole file into `text`: 0, or the errno of the failure (EFBIG
// for more than a settings file holds).
int read_text(const fs::path& file, std::string& text) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buffer[4096];
    int error = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data is no failure; the read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked after each block, so an endless source such as a device stops at most one buffer
        // past the limit. Exactly 1 MiB still passes.
        if (text.size() > kMaxFileSize) {
            error = EFBIG;
            break;
        }
    }
    // The error was saved before this, because close() may change errno.
    close(fd);
    return error;
}

std::string why(int error) { return error == EFBIG ? "more than 1 MiB: no settings file" : std::strerror(error); }

std::string problem(const std::string& file, std::size_t line, const std::string& what) {
    return file + ":" + std::to_string(line) + ": " + what;
}

}  // namespace

fs::path settings_file(const std::string& config_home, const std::string& home) {
    const fs::path config =
        !config_home.empty() && config_home.front() == '/' ? fs::path(config_home) : fs::path(home) / ".config";
    return config / "flyover" / "settings";
}

// Later lines override earlier ones, so of two good lines for a key the last wins, the one
// change_settings() edits. Problems never stop the reading.
SettingsRead parse_settings(std::string_view text, const std::string& file, const fs::path& home) {
    SettingsRead read;
    const auto lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line line = split_line(lines[i]);
        if (line.kind == Line::comment) continue;
        if (line.kind == Line::junk) {
            read.problems.push_back(problem(file, i + 1, "expected KEY = VALUE, or # before a comment"));
            continue;
        }
        const Key* key = find_key(line.key);
        if (!key) {
            read.problems.push_back(problem(file, i + 1, "no such setting \"" + line.key + "\" (the line is kept)"));
            continue;
        }
        if (line.value.empty()) continue;  // the default
        // The reader works on a copy that is taken over only on success, so a rejected value
        // cannot disturb what earlier lines set.
        Settings got = read.settings;
        if (const std::string wrong = key->read(line.value, home, got); !wrong.empty()) {
            read.problems.push_back(problem(file, i + 1, line.key + " = " + std::string(line.value) + ": " + wrong));
            continue;
        }
        read.settings = got;
    }
    return read;
}

SettingsRead read_settings(const fs::path& file, const fs::path& home) {
    std::string text;
    if (const int error = read_text(file, text); error == ENOENT) return {};
    else if (error != 0) return {{}, {file.string() + ": cannot read: " + why(error)}};
    return parse_settings(text, file.string(), home);
}

std::string change_settings(std::string_view text, const Settings& changes) {
    // Text of nothing but blanks counts as new. `lines` below points into `out`, which therefore
    // must not change until the result is built.
    std::string out = trim(text).empty() ? header() : std::string(text);
    const auto lines = lines_of(out);
    std::vector<std::string> edited(lines.begin(), lines.end());
    std::vector<bool> dropped(edited.size(), false);
    // When the changes carry a scale as well, its lines stay and the loop below updates the last
    // of them.
    if (changes.window_size && !changes.scale) {
        for (std::size_t i = 0; i < lines.size(); ++i) dropped[i] = split_line(lines[i]).key == "scale";
    }
    std::vector<std::string> appended;
    for (const Key& key : kKeys) {
        const auto value = key.write(changes);
        if (!value) continue;
        // One past the last index means the key was not found. Without a break the search ends on
        // the last match.
        std::size_t last = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (split_line(lines[i]).key == key.name) last = i;
        if (last == lines.size()) {
            appended.push_back(std::string(key.name) + " = " + *value);
            continue;
        }
        // The key as the user wrote it, its indentation and line end kept.
        const std::string_view line = lines[last];
        const std::string_view before = line.substr(0, line.find('='));
        // With the scale set to 3, "  Scale =2" becomes "  Scale = 3": the blanks before the "="
        // are cut and one is put back.
        edited[last] = std::string(before.substr(0, before.find_last_not_of(" \t") + 1)) + " = " + *value +
                       (line.ends_with('\r') ? "\r" : "");
    }
    std::string result;
    for (std::size_t i = 0; i < edited.size(); ++i) {
        if (dropped[i]) continue;
        result += edited[i];
        // Lines are joined by newlines, and the last gets one only if the text had it.
        if (i + 1 < edited.size() || out.ends_with('\n')) result += '\n';
    }
    // Without this the first added key would run on from a last line that has no newline.
    if (!appended.empty() && !result.empty() && !result.ends_with('\n')) result += '\n';
    for (const auto& line : appended) result += line + "\n";
    return result;
}

std::string save_settings(const fs::path& file, const Settings& changes) {
    const auto failed = [&](const std::string& why) { return file.string() + ": cannot save the settings: " + why; };
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) return failed(error.message());
    std::string text;
    // The file is read now, not remembered from start-up, so edits made meanwhile are kept. A
    // missing file leaves the text empty and gets the header; any other failure stops here, before
    // a file that could not be read is replaced.
    if (const int read_error = read_text(file, text); read_error != 0 && read_error != ENOENT)
        return failed(why(read_error));
    media::AtomicFile out(file.string());
    if (!out.stream()) return failed(out.error());
    const std::string changed = change_settings(text, changes);
    // The commit is reached only when every byte was accepted, so a short write does not replace
    // the old file. If the output has no message of its own, errno supplies the reason.
    if (std::fwrite(changed.data(), 1, changed.size(), out.stream()) != changed.size() || !out.commit())
        return failed(out.error().empty() ? std::strerror(errno) : out.error());
    return {};
}

}  // namespace host
