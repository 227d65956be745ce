// The web build's entry: the page's settings as arguments, then one run of
// the program after another, each started by the page.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program/render_wide/wide.h"
#include "host/session/keyscript.h"
#include "host/session/session.h"
#include "host/smooth/smooth_view.h"
#include "terrain/terrain.h"
#include "builtin_terrain/terrain_files.h"
#include "web/front/front_end.h"
#include "web/front/page.h"
#include "web/front/page_view.h"

// Resolves when the page asks for the next run, with why (web::page::Start).
EM_ASYNC_JS(int, page_wait_for_start, (), { return await Module.page.waitForStart(); });
EM_JS(void, page_ended, (int status), { Module.page.ended(status); });
EM_JS(void, page_walk, (const char* name), { Module.page.walk(UTF8ToString(name)); });

namespace {

bool parse_number(std::string_view text, std::uint64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// The page's settings (web/page.js turns its URL into these):
//   --virtual  --frames N  --hold N  --keys FILE  --trace FILE  --seed N
//   --view exact|smooth  --shared FILE N  [HEIGHTMAP COLORMAP]
// --seed flies over the generator's terrain of that seed; --shared replays
// a shared flight's key script to frame N, then hands over the controls.
struct Settings {
    std::optional<std::uint32_t> seed;
    host::View view = host::View::exact;
    std::string shared_keys;
    std::uint64_t shared_frames = 0;
};

bool parse(int argc, char** argv, web::Options& options, Settings& settings, std::vector<std::string>& maps) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        std::uint64_t number = 0;
        if (arg == "--virtual") {
            options.virtual_clock = true;
        } else if (arg == "--frames" || arg == "--hold") {
            if (!has_value || !parse_number(argv[i + 1], number) || number > host::kMaxScriptFrame) {
                std::fprintf(stderr, "flyover: %s=%s: the frame must be a number from 0 to 2147483647\n", argv[i] + 2,
                             has_value ? argv[i + 1] : "");
                return false;
            }
            if (arg == "--frames") options.session.frames = number;
            else options.hold_frame = number;
            ++i;
        } else if (arg == "--seed") {
            if (!has_value || !parse_number(argv[i + 1], number) || number > 0xFFFFFFFFu) {
                std::fprintf(stderr, "flyover: seed=%s: the seed must be a number from 0 to 4294967295\n",
                             has_value ? argv[i + 1] : "");
                return false;
            }
            settings.seed = static_cast<std::uint32_t>(number);
            ++i;
        } else if (arg == "--view") {
            const auto view = host::parse_view(has_value ? argv[i + 1] : "");
            if (!view) {
                std::fprintf(stderr, "flyover: view=%s: the view must be exact or smooth\n",
                             has_value ? argv[i + 1] : "");
                return false;
            }
            settings.view = *view;
            ++i;
        } else if (arg == "--shared" && i + 2 < argc) {
            settings.shared_keys = argv[i + 1];
            // The page checked the number; a bad one replays nothing.
            if (!parse_number(argv[i + 2], settings.shared_frames) || settings.shared_frames > host::kMaxScriptFrame)
                settings.shared_frames = 0;
            i += 2;
        } else if (arg == "--keys" && has_value) {
            options.session.keys_path = argv[++i];
        } else if (arg == "--trace" && has_value) {
            options.session.trace_path = argv[++i];
        } else if (!arg.starts_with("--")) {
            maps.emplace_back(arg);
        } else {
            std::fprintf(stderr, "flyover: %s: not a setting of the page\n", argv[i]);
            return false;
        }
    }
    return true;
}

// The generator's pair for `seed`, the files `flyover-maps generate` writes,
// in the program's directory; their names, or none when they cannot be written.
std::optional<std::vector<std::string>> write_seed_maps(std::uint32_t seed) {
    const builtin_terrain::TerrainFiles files = builtin_terrain::encode_terrain_files(terrain::generate(seed));
    const std::string stem = "seed-" + std::to_string(seed);
    std::vector<std::string> names = {stem + "-height.bmp", stem + "-colour.bmp"};
    const std::vector<std::uint8_t>* contents[] = {&files.height, &files.color};
    // stdio, not iostreams: those would near double the page's program.
    for (int i = 0; i < 2; ++i) {
        std::FILE* out = std::fopen(names[i].c_str(), "wb");
        const bool written =
            out && std::fwrite(contents[i]->data(), 1, contents[i]->size(), out) == contents[i]->size();
        if (!out || std::fclose(out) != 0 || !written) return std::nullopt;
    }
    return names;
}

// A shared flight's keys come from a link, which may be damaged: a script
// the parser refuses is named and left out, and the page flies as usual.
void take_shared_flight(const Settings& settings, web::Options& options) {
    if (settings.shared_keys.empty()) return;
    std::string text, unread;
    if (settings.shared_frames == 0 || !host::read_script_file(settings.shared_keys, text, unread)) {
        std::fprintf(stderr, "flyover: the shared flight's link is damaged: flying without it\n");
        return;
    }
    const host::ParsedScript parsed = host::parse_key_script(text);
    if (parsed.error) {
        std::fprintf(stderr, "flyover: the shared flight's keys are damaged (line %d: %s): flying without them\n",
                     parsed.error->line, parsed.error->message.c_str());
    } else {
        options.session.keys_path = settings.shared_keys;
        options.replay_until = settings.shared_frames;
    }
}

}  // namespace

// The page's calls (web/view.js): between the program's frames, while it
// waits, so they never run beside it.
extern "C" {
// The view button: the other view from now on.
EMSCRIPTEN_KEEPALIVE void page_toggle_view() { web::page_view().toggle(); }
// Each animation frame, with the canvas's size in CSS pixels and the
// device pixels to one.
EMSCRIPTEN_KEEPALIVE void page_animation_frame(double css_width, double css_height, double ratio) {
    web::page_view().animation_frame(css_width, css_height, ratio, web::page::now_ms());
}
}

int main(int argc, char** argv) {
    page_walk(Render_Path_Name(Render_Path()));
    web::Options options;
    Settings settings;
    std::vector<std::string> maps;
    if (!parse(argc, argv, options, settings, maps)) {
        page_ended(2);
        return 2;
    }
    web::page_view().set_view(settings.view);
    // The maps the page is given live in /maps, the program's directory
    // (the page may have made it already); offered ones wait in /offered
    // until the loader has looked at them.
    // emscripten starts with a umask of 0777, which would leave the files
    // written here (screenshots) unreadable to the page.
    umask(022);
    mkdir("/maps", 0755);
    mkdir("/offered", 0755);
    if (chdir("/maps") != 0) return 1;
    take_shared_flight(settings, options);
    if (settings.seed && maps.empty()) {
        if (auto generated = write_seed_maps(*settings.seed)) maps = std::move(*generated);
        else std::fprintf(stderr, "flyover: cannot keep the terrain of seed %u\n", *settings.seed);
    }

    // Every run takes the page's settings, whatever maps it flies over.
    std::vector<std::string> flown;  // the maps of the last run that flew
    for (;;) {
        const web::RunEnd end = web::run_page(options, maps);
        if (end.maps_changed) {
            flown = maps;
            maps = end.next_maps;  // straight on over the new maps
        } else if (end.status != 0 && maps != flown) {
            maps = flown;  // they could not be flown after all: back over the last ones
        } else {
            flown = maps;
            page_ended(end.status);
            // Maps offered now go straight to the next run, once the loader
            // takes them; maps it would not fly leave the page as it was.
            while (static_cast<web::page::Start>(page_wait_for_start()) == web::page::Start::offered_maps) {
                if (auto offered = web::take_offered_maps(options)) {
                    maps = std::move(*offered);
                    break;
                }
                page_ended(end.status);
            }
        }
    }
}
