// The web build's entry: the page's settings as arguments, then one run of
// the program after another, each started by the page.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/front/front_end.h"

// Resolves when the page asks for the next run: "Fly again" (0), or a new
// pair of maps offered (1) (web/page.js has the same numbers).
EM_ASYNC_JS(int, page_wait_for_start, (), { return await Module.page.waitForStart(); });
EM_JS(void, page_ended, (int status), { Module.page.ended(status); });

namespace {

constexpr int kStartOverOfferedMaps = 1;

bool parse_number(std::string_view text, std::uint64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// The page's settings (web/page.js turns its URL into these):
//   --virtual  --frames N  --hold N  --keys FILE  --trace FILE  [HEIGHTMAP COLORMAP]
bool parse(int argc, char** argv, web::Options& options, std::vector<std::string>& maps) {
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

}  // namespace

int main(int argc, char** argv) {
    web::Options options;
    std::vector<std::string> maps;
    if (!parse(argc, argv, options, maps)) {
        page_ended(2);
        return 2;
    }
    // The maps the page is given live in /maps, the program's directory
    // (the page may have made it already); offered ones wait in /offered
    // until the loader has looked at them.
    // emscripten starts with a umask of 0777, which would leave the files
    // written here (screenshots) unreadable to the page.
    umask(022);
    mkdir("/maps", 0755);
    mkdir("/offered", 0755);
    if (chdir("/maps") != 0) return 1;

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
            while (page_wait_for_start() == kStartOverOfferedMaps) {
                if (auto offered = web::take_offered_maps()) {
                    maps = std::move(*offered);
                    break;
                }
                page_ended(end.status);
            }
        }
    }
}
