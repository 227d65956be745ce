// The process entry: flyover's own options, then the program with argument
// 0 and the map names only.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/run/headless.h"
#include "host/window/desktop_folders.h"
#include "host/drops/drop_pair.h"
#include "host/record/recording.h"
#include "host/settings/settings.h"
#include "host/smooth/smooth_view.h"
#include "host/window/window.h"
#include "media/atomic_file.h"
#include "media/standard_streams.h"
#include "media/video/video.h"
#include "program/render_wide/wide.h"

#ifndef FLYOVER_VERSION
// Has to be a string literal, since the version flag joins it to "flyover " at compile time; a
// build that defines none reports 0.0.0.
#define FLYOVER_VERSION "0.0.0"
#endif

namespace {

struct Options {
    bool headless = false;
    std::optional<std::uint64_t> frames;
    std::string keys;
    std::string trace;
    std::vector<std::string> screenshots;
    std::optional<std::uint32_t> start_tick;
    std::vector<std::string> maps;
    // The window's own.
    std::optional<int> scale;
    std::string aspect = "4:3";
    bool fullscreen = false;
    std::string record_keys;
    bool desktop = false;
    std::string save_dir;
    // The smooth view.
    std::string view = "exact";
    std::optional<std::string> view_size;
    std::optional<int> view_rate;
};

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "F:FILE.png" with F a frame number from 1.
std::string parse_screenshot(const std::string& text, host::ScreenshotRequest& request) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return "--screenshot " + text + ": expected FRAME:FILE.png";
    std::uint64_t frame = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + colon, frame);
    if (ec != std::errc{} || end != text.data() + colon || frame < 1 || frame > host::kMaxScriptFrame)
        return "--screenshot " + text + ": the frame must be a number from 1 to 2147483647";
    request.frame = frame;
    request.path = text.substr(colon + 1);
    // A name without an extension is a pipe or a device (or "-"); any other
    // extension would put PNG data under another format's name.
    const std::string extension = lowercase(std::filesystem::path(request.path).extension().string());
    if (!extension.empty() && extension != ".png")
        return "--screenshot " + text + ": the name must end in .png (a screenshot is a PNG)";
    return {};
}

// An empty file name is a mistake, not "no file".
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("an empty name") : std::string(); }, "", "NOT_EMPTY");

// A whole number from `low` to `high`, written in decimal: "2.5" is not one,
// and "010" is ten (the parser alone would read it as octal).
template <typename Number>
CLI::Validator whole_number(Number low, Number high) {
    return CLI::Validator(
        [low, high](std::string& value) {
            long long number = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
            const std::string range = std::to_string(low) + " to " + std::to_string(high);
            if (value.empty() || end != value.data() + value.size() || ec == std::errc::invalid_argument)
                return value + " is not a whole number (" + range + ")";
            if (ec == std::errc::result_out_of_range || number < static_cast<long long>(low) ||
                number > static_cast<long long>(high))
                return value + " is not in range " + range;
            value = std::to_string(number);
            return std::string();
        },
        "", "WHOLE_NUMBER");
}

void add_options(CLI::App& app, Options& o) {
    auto* headless =
        app.add_flag("--headless", o.headless, "Run without a window, on a virtual clock, as fast as possible");
    app.add_option("--frames", o.frames,
                   "Press Escape after frame N (headless default: 100, or the key script's last frame when later)")
        ->type_name("N")
        ->option_text("N")
        ->check(whole_number(std::uint64_t{0}, host::kMaxScriptFrame));
    app.add_option("--keys", o.keys, "Feed the key script FILE (lines 'FRAME +NAME -NAME 0xNN'; '-': standard input)")
        ->type_name("FILE")
        ->option_text("FILE")
        ->check(kNotEmpty);
    app.add_option("--trace", o.trace, "Write one line per presented frame to FILE ('-': standard output)")
        ->type_name("FILE")
        ->option_text("FILE")
        ->check(kNotEmpty);
    app.add_option("--screenshot", o.screenshots, "Save frame F as an indexed PNG (repeatable; '-': standard output)")
        ->type_name("F:FILE.png")
        ->option_text("F:FILE.png")
        ->allow_extra_args(false);
    app.add_option("--start-tick", o.start_tick,
                   "BIOS ticks since midnight when the machine starts (default: headless 0, window the time of day)")
        ->type_name("TICKS")
        ->option_text("TICKS")
        ->check(whole_number(std::uint32_t{0}, std::uint32_t{0x1800AF}));
    app.add_option("--scale", o.scale,
                   "Window of N times 320x240 (320x200 with --aspect square); default: the largest that fits")
        ->type_name("N")
        ->option_text("N")
        ->check(whole_number(1, 32))
        ->excludes(headless);
    app.add_option("--aspect", o.aspect, "Picture shape: 4:3 as on a CRT (default), or square pixels")
        ->type_name("4:3|square")
        ->option_text("4:3|square")
        ->check(CLI::IsMember({"4:3", "square"}))
        ->excludes(headless);
    app.add_flag("--fullscreen", o.fullscreen, "Start fullscreen (Alt+Enter or F11 toggles)")->excludes(headless);
    app.add_option("--record-keys", o.record_keys, "Write the keys of the run to FILE, a key script for --keys")
        ->type_name("FILE")
        ->option_text("FILE")
        ->check(kNotEmpty)
        ->excludes(headless);
    app.add_flag("--desktop", o.desktop,
                 "Started from the desktop: the log in ~/.local/state/flyover, pictures and clips in the "
                 "XDG pictures and videos folders")
        ->excludes(headless);
    app.add_option("--save-dir", o.save_dir, "Folder for F10's clips and F12's pictures (made when missing)")
        ->type_name("DIR")
        ->option_text("DIR")
        ->check(kNotEmpty)
        ->excludes(headless);
    app.add_option("--view", o.view,
                   "The picture shown, saved and recorded: the program's 320x200 (exact, the default) or the "
                   "smooth view at the screen's size, widescreen, between the frames (smooth)")
        ->type_name("exact|smooth")
        ->option_text("exact|smooth")
        ->check(CLI::IsMember({"exact", "smooth"}));
    app.add_option("--view-size", o.view_size,
                   "The smooth view's size for --screenshot and --record (default 1920x1080; F10 and F12 take the "
                   "window's)")
        ->type_name("WxH")
        ->option_text("WxH");
    app.add_option("--view-rate", o.view_rate,
                   "Pictures a second of the smooth view's recordings (--record, F10; default 60, a GIF at most 50)")
        ->type_name("N")
        ->option_text("N")
        ->check(whole_number(1, host::kMaxViewRate));
    app.add_option("maps", o.maps, "Height map and colour map (8-bit 512x512 BMP files)")
        ->type_name("HEIGHTMAP COLORMAP")
        ->option_text("HEIGHTMAP COLORMAP");
}

// F10's format unless --record-format names one: a clip where this build
// writes them (an MP4 at 960x720 takes half the space of a GIF at 320x200),
// else a GIF. --record's
// stays a GIF for names without an extension: a pipe or a device takes a
// GIF as it is written, and scripts read what they always got.
host::RecordFormat hotkey_default_format() {
    return media::video_built_in() ? host::RecordFormat::mp4 : host::RecordFormat::gif;
}

// Recording: --record FILE.gif|.mp4|.webm|.mkv, --record-format and
// --record-scale N (F10's too); the pictures' --picture-scale N.
struct RecordArgs {
    std::string path;
    std::optional<std::string> format;
    // Unset means the default of the format, which is known only after choose_recording has
    // settled it; --picture-scale has a single default and needs no such state.
    std::optional<int> scale;
    int picture_scale = 1;
};

void add_record_options(CLI::App& app, RecordArgs& r) {
    app.add_option("--record", r.path,
                   "Record every presented frame: an animated GIF, or a clip by the name's extension "
                   "(.mp4 H.264, .webm VP9, .mkv lossless FFV1)")
        ->type_name("FILE.gif")
        ->option_text("FILE.gif|.mp4|.webm|.mkv")
        ->check(kNotEmpty);
    app.add_option("--record-format", r.format,
                   std::string("The format of --record - (standard output) and of a name without an extension "
                               "(default gif), and of F10's recordings (default ") +
                       host::record_extension(hotkey_default_format()) + ")")
        ->type_name("FORMAT")
        ->option_text("gif|mp4|webm|mkv");
    app.add_option("--record-scale", r.scale,
                   "Record (--record, F10) each pixel as an NxN block, at 4:3 (240 rows) from 2 on, and always "
                   "in a clip (default: 1 for a GIF, 320x200; 3 for a clip, 960x720)")
        ->type_name("N")
        ->option_text("N")
        ->check(whole_number(1, 4));
    app.add_option("--picture-scale", r.picture_scale,
                   "Save pictures (--screenshot, F12) each pixel an NxN block, at 4:3 (240 rows) from 2 on "
                   "(default 1: 320x200 as drawn)")
        ->type_name("N")
        ->option_text("N")
        ->check(whole_number(1, 4));
}

// "WxH" from 320x200 to 7680x4320, both even when a clip is made of it
// (checked where the clip is asked for): "" or the usage error.
std::string parse_view_size(const std::string& text, host::Size& size) {
    const std::string range =
        std::to_string(host::kMinViewSize.width) + "x" + std::to_string(host::kMinViewSize.height) + " to " +
        std::to_string(host::kMaxViewSize.width) + "x" + std::to_string(host::kMaxViewSize.height);
    const auto x = lowercase(text).find('x');
    const auto number = [](const char* from, const char* to, int& value) {
        const auto [end, ec] = std::from_chars(from, to, value);
        return from != to && std::isdigit(static_cast<unsigned char>(*from)) && ec == std::errc{} && end == to;
    };
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (x == std::string::npos || !number(begin, begin + x, size.width) || !number(begin + x + 1, end, size.height))
        return "--view-size " + text + ": expected WIDTHxHEIGHT in pixels, e.g. 1920x1080";
    if (size.width < host::kMinViewSize.width || size.height < host::kMinViewSize.height ||
        size.width > host::kMaxViewSize.width || size.height > host::kMaxViewSize.height)
        return "--view-size " + text + ": the size must be from " + range;
    return {};
}

// What is recorded how: the --record file's format and scale, and F10's.
struct RecordChoice {
    host::RecordFormat format = host::RecordFormat::gif;
    int scale = 1;
    host::RecordFormat hotkey_format = host::RecordFormat::gif;
    int hotkey_scale = 1;
};

// "" or a usage error.
std::string choose_recording(const RecordArgs& r, RecordChoice& choice) {
    host::RecordFormat fallback = host::RecordFormat::gif;
    host::RecordFormat hotkey = hotkey_default_format();
    if (r.format) {
        const auto named = host::parse_record_format(*r.format);
        if (!named) {
            const std::string shown = r.format->empty() ? "\"\"" : *r.format;
            return "--record-format " + shown + ": the format must be " + host::record_format_list();
        }
        fallback = hotkey = *named;
    }
    host::RecordFormat format = fallback;
    if (!r.path.empty()) {
        const auto chosen = host::record_format_of(r.path, fallback);
        if (!chosen) return "--record " + r.path + ": the name must end in .gif, .mp4, .webm or .mkv (the format)";
        format = *chosen;
    }
    const auto not_built_in = [](const std::string& option, host::RecordFormat wanted) {
        return option + ": " + host::record_extension(wanted) +
               " clips are not built in (this flyover was built without FFmpeg's libraries)";
    };
    if (!media::video_built_in()) {
        if (!r.path.empty() && format != host::RecordFormat::gif) return not_built_in("--record " + r.path, format);
        if (fallback != host::RecordFormat::gif) return not_built_in("--record-format " + *r.format, fallback);
    }
    choice.format = format;
    choice.scale = r.scale.value_or(host::default_record_scale(format));
    choice.hotkey_format = hotkey;
    choice.hotkey_scale = r.scale.value_or(host::default_record_scale(hotkey));
    return {};
}

// The smooth view of the outputs asked for up front (in a window, F10 takes
// the rate too): --view-size and --view-rate with --view smooth only. ""
// or the usage error.
std::string choose_smooth_view(const Options& o, const CLI::App& app, host::View view,
                               const host::RecordingOptions& recording, host::SessionOptions& session) {
    if (view != host::View::smooth) {
        if (o.view_size) return "--view-size " + *o.view_size + ": the smooth view's size needs --view smooth";
        if (o.view_rate)
            return "--view-rate " + std::to_string(*o.view_rate) + ": the smooth view's rate needs --view smooth";
        return {};
    }
    host::SmoothPictures smooth;
    smooth.aspect = host::parse_aspect(o.aspect).value_or(host::Aspect::crt);
    if (o.view_size)
        if (const auto error = parse_view_size(*o.view_size, smooth.size); !error.empty()) return error;
    const bool clip = !recording.path.empty() && recording.format != host::RecordFormat::gif;
    if (clip && (smooth.size.width % 2 || smooth.size.height % 2))
        return "--view-size " + o.view_size.value_or("") + ": a clip's width and height must be even";
    smooth.rate = o.view_rate.value_or(host::kDefaultViewRate);
    if (!recording.path.empty() && recording.format == host::RecordFormat::gif && o.view_rate &&
        *o.view_rate > host::kMaxGifViewRate)
        return "--view-rate " + std::to_string(*o.view_rate) + ": a GIF takes at most " +
               std::to_string(host::kMaxGifViewRate) +
               " pictures a second (each lasts whole hundredths of a second); record a clip for more";
    if (o.headless) {
        if (app.count("--record-scale")) return "--record-scale: the smooth view is recorded at --view-size";
        if (app.count("--picture-scale")) return "--picture-scale: the smooth view is saved at --view-size";
    }
    session.smooth_view = smooth;
    return {};
}

constexpr const char* kUsage = "Usage: flyover [OPTIONS] [--] [HEIGHTMAP COLORMAP]";

// Each option with its own argument text only: no type names, ranges,
// "Needs" or "Excludes" (the descriptions say what matters).
class UsageFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override { return std::string(kUsage) + "\n"; }
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        return positional ? option->get_option_text() : CLI::Formatter::make_option_name(option, false);
    }
    std::string make_option_opts(const CLI::Option* option) const override {
        // A positional already shows its option text as its name, so adding it here would print it
        // twice; flags have no option text and stay bare.
        if (!option->nonpositional() || option->get_option_text().empty()) return {};
        return " " + option->get_option_text();
    }
};

constexpr const char* kHelpKeys = R"(Keys of the program, acting in every frame while held:
  Left, Right          turn (and take the controls from the autopilot)
  A, Z                 climb, descend
  Up, Down             faster, slower (below zero flies backwards)
  Page Up, Page Down   tilt the view up, down
  Space                stop (and take the controls from the autopilot)
  Escape               quit
The keys are positions, named here as on a US keyboard: on AZERTY, A is the key
labelled Q and Z the one labelled W. F1 in the window names them as yours are labelled.
The window's own keys:
  F1                   show these keys over the picture
  F2                   the smooth view (the screen's pixels and refresh) and back
  Pause, P             hold the flight and go on
  Alt+Enter, F11       fullscreen on and off
)";

constexpr const char* kHelpMore = R"(  F12                  save the picture as flyover-NNNN.png
A gamepad: the stick or d-pad are the arrows, the triggers A and Z, the shoulders
Page Up and Page Down, the bottom button Space, Start Escape.

Files: the program writes its progress log ERRORS.TXT in the current directory;
without map names it reads heightd2.bmp and heightc2.bmp there, and flies over its
built-in terrain when they are missing. Screenshots and recordings from the window
go to the current directory too, or to --save-dir. With --desktop (the menu entry's
way) the current directory is ~/.local/state/flyover ($XDG_STATE_HOME/flyover),
pictures go to a flyover folder in the XDG pictures folder and clips to one in the
videos folder (user-dirs.dirs, as xdg-user-dir reads it). The window keeps its
settings in ~/.config/flyover/settings ($XDG_CONFIG_HOME/flyover), commented; the
options win over it, and --headless never reads it.
FLYOVER_WALK=plain|sse4|avx2|avx512|neon makes the renderer take that walk (the
same pictures; for reports), --version names the walk a run takes.
Exit status: 0 for a normal run, 1 for an unusable file, no window or a lost display,
2 for a bad option, 128 + N for signal N before the first frame. See flyover(6).)";

// The help's keys and files; F10's line names this build's default format.
std::string help_footer() {
    return std::string(kHelpKeys) + "  F10                  start and stop recording flyover-NNNN." +
           host::record_extension(hotkey_default_format()) + " (--record-format)\n" + kHelpMore;
}

// A name the run is given, as it is from the folder the run starts in.
void make_absolute(std::string& path) {
    // An empty name means not given and "-" a standard stream; neither is a path, and both must
    // come through unchanged. Another name is joined to the current folder whether or not the file
    // exists: run in /tmp, a.bmp becomes /tmp/a.bmp. On an error the name stays as it was.
    if (path.empty() || path == "-") return;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    if (!error) path = absolute.string();
}

// Started from the desktop: every name given stays as it was meant, and the
// run then works in its state folder, where the program writes its log
// (and would find its default maps). "" or the reason it cannot.
std::string move_to_state_folder(Options& o) {
    // The names have to be resolved before the chdir below, while relative ones still count from
    // the folder the run was started in. The --record name is not in Options, so flyover_main
    // resolves it before calling this.
    for (std::string* path : {&o.keys, &o.trace, &o.record_keys, &o.save_dir}) make_absolute(*path);
    for (auto& path : o.maps) make_absolute(path);
    for (auto& text : o.screenshots) {
        // Only the part after the colon is a path: started in /tmp, 5:a.png becomes 5:/tmp/a.png.
        // Text without a colon is left for parse_screenshot to refuse.
        const auto colon = text.find(':');
        if (colon == std::string::npos) continue;
        std::string path = text.substr(colon + 1);
        make_absolute(path);
        text = text.substr(0, colon + 1) + path;
    }
    const auto state = host::flyover_state_dir(host::DesktopEnvironment::from_process());
    if (const auto failure = host::make_folder(state); !failure.empty())
        return state.string() + ": cannot make the folder: " + failure;
    if (chdir(state.c_str()) != 0) return state.string() + ": " + std::strerror(errno);
    return {};
}

// Common mistakes with the map names, in a line each; the run goes on.
void say_what_the_maps_look_like(const std::vector<std::string>& maps) {
    if (maps.size() == 1) {
        std::fprintf(stderr,
                     "flyover: only one map given (%s): two are needed, the height map and then the colour map; "
                     "it is ignored\n",
                     maps[0].c_str());
    } else if (maps.size() >= 2) {
        if (const auto warning = host::swapped_pair_warning(maps[0], maps[1]); !warning.empty())
            std::fprintf(stderr, "flyover: %s\n", warning.c_str());
    }
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "flyover: %s\n%s\nRun 'flyover --help' for the options.\n", message.c_str(), kUsage);
    return 2;
}

// The number of single-character edits between two words.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// An argument that is no option: one line, with the option it was most
// likely meant to be when one is a few letters away.
int unknown_option(const CLI::App& app, const std::string& argument) {
    const std::string typed = argument.substr(0, argument.find('='));
    std::string nearest;
    std::size_t best = typed.size() / 3 + 1;  // more edits than that is another word
    for (const CLI::Option* option : app.get_options()) {
        for (const auto& name : option->get_lnames()) {
            if (const auto distance = edit_distance(typed, "--" + name); distance < best) {
                best = distance;
                nearest = "--" + name;
            }
        }
    }
    if (nearest.empty())
        std::fprintf(stderr, "flyover: %s: no such option (flyover --help lists them)\n", typed.c_str());
    else std::fprintf(stderr, "flyover: %s: no such option; did you mean %s?\n", typed.c_str(), nearest.c_str());
    return 2;
}

// The walks FLYOVER_WALK can name, as it spells them.
constexpr std::array<std::pair<const char*, int>, RENDER_PATHS> kWalks{{{"plain", RENDER_PATH_PLAIN},
                                                                        {"sse4", RENDER_PATH_SSE4},
                                                                        {"avx2", RENDER_PATH_AVX2},
                                                                        {"avx512", RENDER_PATH_AVX512},
                                                                        {"neon", RENDER_PATH_NEON},
                                                                        {"wasm", RENDER_PATH_WASM}}};

const char* walk_word(int path) {
    for (const auto& [word, walk] : kWalks)
        if (walk == path) return word;
    return Render_Path_Name(path);
}

// The renderer takes the walk FLYOVER_WALK names (unset or empty: the
// best this processor runs). A walk it cannot take is refused rather than
// replaced: a run asked to draw as a report's did must not quietly draw
// another way. "" or the line saying what is wrong.
std::string use_walk_from_environment() {
    const char* wanted = std::getenv("FLYOVER_WALK");
    if (!wanted || !*wanted) return {};
    const std::string word = lowercase(wanted);
    const std::string setting = std::string("FLYOVER_WALK=") + wanted;
    const auto named = std::find_if(kWalks.begin(), kWalks.end(), [&](const auto& walk) { return word == walk.first; });
    if (named == kWalks.end()) return setting + ": no such walk (plain, sse4, avx2, avx512, neon or wasm)";
    if (!Render_Use_Path(named->second))
        return setting + ": the " + Render_Path_Name(named->second) + " walk needs " +
               Render_Path_Missing(named->second);
    return {};
}

// One line: the environment is no option, so no usage follows.
int walk_error(const std::string& message) {
    std::fprintf(stderr, "flyover: %s\n", message.c_str());
    return 2;
}

// --version: the program's version, and the walk a run takes with the
// walks this processor runs.
void print_version() {
    std::string runs;
    for (const auto& [word, walk] : kWalks) {
        if (Render_Path_Missing(walk)[0]) continue;
        if (!runs.empty()) runs += ", ";
        runs += word;
    }
    std::printf("flyover %s\nrenderer walk: %s (this processor runs %s; FLYOVER_WALK chooses)\n", FLYOVER_VERSION,
                walk_word(Render_Path()), runs.c_str());
}

// An output that names an input, another output or the program's log
// would destroy it: the message naming both, or "".
std::string file_collision(const Options& o, const host::SessionOptions& session, const std::string& record_path) {
    std::vector<media::NamedFile> outputs;
    if (!session.trace_path.empty()) outputs.push_back({"--trace " + session.trace_path, session.trace_path});
    if (!record_path.empty()) outputs.push_back({"--record " + record_path, record_path});
    for (std::size_t i = 0; i < session.screenshots.size(); ++i)
        outputs.push_back({"--screenshot " + o.screenshots[i], session.screenshots[i].path});
    if (!o.record_keys.empty()) outputs.push_back({"--record-keys " + o.record_keys, o.record_keys});

    std::vector<media::NamedFile> inputs;
    if (!o.keys.empty()) inputs.push_back({"--keys " + o.keys, o.keys, media::Dash::standard_input});
    const bool named = o.maps.size() >= 2;
    inputs.push_back({"the height map " + (named ? o.maps[0] : "heightd2.bmp"), named ? o.maps[0] : "heightd2.bmp"});
    inputs.push_back({"the colour map " + (named ? o.maps[1] : "heightc2.bmp"), named ? o.maps[1] : "heightc2.bmp"});
    inputs.push_back({"the program's log ERRORS.TXT", "ERRORS.TXT"});

    return media::colliding_files(outputs, inputs);
}

}  // namespace

int flyover_main(int argc, char** argv) {
    CLI::App app{"flyover: a real-time terrain fly-over, 320x200 in 256 colours, on an emulated PC.", "flyover"};
    app.formatter(std::make_shared<UsageFormatter>());
    app.footer(help_footer());
    app.set_version_flag("--version", "flyover " FLYOVER_VERSION);
    Options o;
    add_options(app, o);
    RecordArgs record;
    add_record_options(app, record);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // In one write at the end, whose failure (a full disk) says why:
        // one made while printing would leave only the stream's error flag.
        static char buffer[1 << 16];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion&) {
        if (const auto error = use_walk_from_environment(); !error.empty()) return walk_error(error);
        print_version();
        return 0;
    } catch (const CLI::ExtrasError& e) {
        const auto extras = app.remaining();
        return extras.empty() ? usage_error(e.what()) : unknown_option(app, extras.front());
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }
    if (const auto error = use_walk_from_environment(); !error.empty()) return walk_error(error);

    if (o.desktop) {
        make_absolute(record.path);
        if (const auto failure = move_to_state_folder(o); !failure.empty()) {
            std::fprintf(stderr, "flyover: %s\n", failure.c_str());
            return 1;
        }
    }
    // F12's pictures and F10's clips: --save-dir, else the desktop's own
    // folders when started from it, else the current folder.
    std::filesystem::path pictures_dir = o.save_dir, clips_dir = o.save_dir;
    if (o.desktop && o.save_dir.empty()) {
        const auto environment = host::DesktopEnvironment::from_process();
        pictures_dir = host::xdg_user_dir(environment, "PICTURES") / "flyover";
        clips_dir = host::xdg_user_dir(environment, "VIDEOS") / "flyover";
    }

    host::SessionOptions session;
    session.frames = o.frames;
    session.keys_path = o.keys;
    session.trace_path = o.trace;
    session.start_tick = o.start_tick.value_or(0);
    for (const auto& text : o.screenshots) {
        host::ScreenshotRequest request;
        if (const auto error = parse_screenshot(text, request); !error.empty()) return usage_error(error);
        session.screenshots.push_back(request);
    }
    if (const auto collision = file_collision(o, session, record.path); !collision.empty())
        return usage_error(collision);
    RecordChoice recording;
    if (const auto error = choose_recording(record, recording); !error.empty()) return usage_error(error);
    const host::RecordingOptions recorded{record.path, recording.format, recording.scale};
    session.screenshot_scale = record.picture_scale;
    const host::View view = host::parse_view(o.view).value_or(host::View::exact);
    if (const auto error = choose_smooth_view(o, app, view, recorded, session); !error.empty())
        return usage_error(error);

    if (!o.desktop) say_what_the_maps_look_like(o.maps);
    if (o.headless) {
        if (record.path.empty() && app.count("--record-scale"))
            return usage_error("--record-scale: a headless run records only with --record");
        return host::run_headless(session, o.maps, recorded);
    }
    host::WindowOptions window;
    window.session = session;
    window.recording = recorded;
    window.start_tick = o.start_tick;
    window.scale = o.scale;
    window.aspect = host::parse_aspect(o.aspect).value_or(host::Aspect::crt);
    window.view = view;
    window.fullscreen = o.fullscreen;
    window.record_keys_path = o.record_keys;
    if (o.desktop) {
        // What the desktop opens the program with is taken as a drop on the
        // window, so that a file it cannot fly is said where it is seen.
        window.open_files = o.maps;
        o.maps.clear();
    }
    window.pictures_dir = pictures_dir;
    window.clips_dir = clips_dir;
    window.hotkey_record_format = recording.hotkey_format;
    window.hotkey_record_scale = recording.hotkey_scale;
    window.hotkey_picture_scale = record.picture_scale;
    // The settings file gives what the command line does not.
    const auto environment = host::DesktopEnvironment::from_process();
    window.settings_path = host::settings_file(environment.config_home, environment.home);
    window.given = {.scale = o.scale.has_value(),
                    .aspect = app.count("--aspect") > 0,
                    .fullscreen = o.fullscreen,
                    .view = app.count("--view") > 0,
                    .save_dir = !o.save_dir.empty(),
                    .record_format = record.format.has_value(),
                    .record_scale = record.scale.has_value(),
                    .picture_scale = app.count("--picture-scale") > 0};
    return host::run_window(window, o.maps);
}

int main(int argc, char** argv) {
    // Comes before any file is opened: POSIX hands out the lowest free descriptor, so in a run
    // started with standard output closed the next file opened could become descriptor 1 and
    // receive what is printed.
    media::open_missing_standard_streams();
    return media::finish_standard_output("flyover", flyover_main(argc, argv));
}
