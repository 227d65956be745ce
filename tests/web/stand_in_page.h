// The page of web/front/page.h as a test drives it: events the test queues,
// and a record of every call the front-end made.
#ifndef FLYOVER_TESTS_WEB_STAND_IN_PAGE_H
#define FLYOVER_TESTS_WEB_STAND_IN_PAGE_H

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "web/front/page.h"

namespace testing_support {

struct StandInPage {
    std::deque<web::page::Input> events;
    // Called at each wait of the front-end, with how many came before.
    std::function<void(StandInPage&, int waits)> on_wait;
    std::array<std::string, 2> offered_maps;
    bool offered_maps_dropped = false;
    // When above 0, the page's clock is a count that each read advances by
    // this much (so the front-end's turns come as often on any machine);
    // otherwise the real clock.
    double ms_per_clock_read = 0;
    double clock_ms = 0;

    int waits = 0;
    int pictures = 0;
    int blanks = 0;
    std::vector<std::pair<int, int>> view_pictures;  // the smooth view's, each width x height
    std::vector<std::string> views_shown;
    std::uint64_t last_presented = 0;
    std::vector<std::uint64_t> held;
    std::vector<std::string> notices;
    std::vector<std::pair<std::string, std::string>> offered_files;  // path, name
    std::vector<std::string> offered_contents;                       // each file as it was offered
    std::vector<std::string> offered_keys;
    std::vector<std::pair<std::string, std::uint64_t>> offered_flights;  // script, frames
    std::vector<std::pair<std::uint64_t, int>> replaying;                // last frame, speed
    std::vector<bool> recording;                                         // each change the front-end told
    struct TakenMaps {
        std::string height, color, warning;
    };
    std::vector<TakenMaps> taken_maps;

    void send(web::page::Event kind, int argument = 0, int holder = web::page::kKeyboardHolder, int value = 0) {
        events.push_back({kind, argument, holder, value});
    }
};

// The page the front-end talks to; a fresh one for each test.
StandInPage& stand_in_page();

}  // namespace testing_support

#endif
