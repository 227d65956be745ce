// The web front-end: the program on its emulated PC in a browser page
// (WebAssembly). The page (web/page.js) draws the VGA picture on a canvas
// and hands over KeyboardEvent.code presses as USB key positions; the clock
// gives the browser its turn where the window front-end would sleep.
#ifndef FLYOVER_WEB_FRONT_FRONT_END_H
#define FLYOVER_WEB_FRONT_FRONT_END_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/run/run.h"

namespace web {

struct Options {
    host::SessionOptions session;
    // As headless: one tick per frame and no waiting, so a scripted flight
    // gives the native trace. The page still gets its turn every few frames.
    bool virtual_clock = false;
    // With the virtual clock: stop while frame N is on the screen, until the
    // page says go on (for a look at one frame).
    std::uint64_t hold_frame = 0;
    // A shared flight: the key script alone flies frames 1 to N, and the
    // page's own keys count from the frame after (0: from the start).
    std::uint64_t replay_until = 0;
};

// What the page is told when a run has ended.
struct RunEnd {
    int status = 0;
    // Maps that the page offered and the loader took: the next run's.
    std::vector<std::string> next_maps;
    bool maps_changed = false;
};

// The pair of maps the page offered, once the loader's checks pass (they are
// then in the program's directory); otherwise the page is told why. A map
// may not take the name of the key script `options` name.
std::optional<std::vector<std::string>> take_offered_maps(const Options& options);

// Runs the program once in the page; how it ended.
RunEnd run_page(const Options& options, const std::vector<std::string>& map_names);

}  // namespace web

#endif
