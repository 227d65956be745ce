/*
 * Stands in for the browser page by implementing the web::page calls over one shared StandInPage.
 * Most calls from the front-end are counted or stored there for the test to check afterwards,
 * while events, maps and the clock setting are read from what the test put in. Control returns to
 * the test in wait, whose hook can queue events that next_event later hands out in order.
 */
#include "tests/web/stand_in_page.h"

#include <chrono>

#include "tests/support/files.h"

namespace testing_support {

StandInPage& stand_in_page() {
    // The object lasts for the whole process, so what one test records stays until a test assigns
    // a fresh StandInPage over it.
    static StandInPage page;
    return page;
}

}  // namespace testing_support

namespace web::page {

using testing_support::stand_in_page;

void show(const std::uint8_t*) { ++stand_in_page().pictures; }
void show_blank() { ++stand_in_page().blanks; }
void show_view(const std::uint8_t*, int width, int height) {
    stand_in_page().view_pictures.emplace_back(width, height);
}
void view_shown(const char* name, bool chosen) {
    stand_in_page().views_shown.emplace_back(std::string(name) + (chosen ? " chosen" : ""));
}

void wait(double) {
    auto& page = stand_in_page();
    // The hook runs before the count goes up, so its first call gets 0.
    if (page.on_wait) page.on_wait(page, page.waits);
    ++page.waits;
}

Input next_event() {
    auto& events = stand_in_page().events;
    // An empty queue returns a value-initialised Input at once instead of blocking.
    if (events.empty()) return {};
    const Input event = events.front();
    events.pop_front();
    return event;
}

double now_ms() {
    StandInPage& page = stand_in_page();
    // The clock advances before it is returned: at 5 ms a read, the first two reads give 5 and 10.
    if (page.ms_per_clock_read > 0) return page.clock_ms += page.ms_per_clock_read;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void presented(std::uint64_t frame, int, int) { stand_in_page().last_presented = frame; }
void held(std::uint64_t frame) { stand_in_page().held.push_back(frame); }
void notice(const std::string& text) { stand_in_page().notices.push_back(text); }
// As the page does, the file is read when offered.
void offer_file(const std::string& path, const std::string& name) {
    stand_in_page().offered_files.emplace_back(path, name);
    // The contents are kept at the same index as the path and name, so later changes to the file
    // don't alter the record.
    stand_in_page().offered_contents.push_back(testing_support::read_file(path));
}
void offer_keys(const std::string& text) { stand_in_page().offered_keys.push_back(text); }
void offer_flight(const std::string& script, std::uint64_t frames) {
    stand_in_page().offered_flights.emplace_back(script, frames);
}
void replaying(std::uint64_t last_frame, int speed) { stand_in_page().replaying.emplace_back(last_frame, speed); }
void recording(bool on) { stand_in_page().recording.push_back(on); }
// Only 0 and 1 are valid; at() throws for anything else, a negative number included, since the
// cast makes it huge.
std::string offered_map(int which) { return stand_in_page().offered_maps.at(static_cast<std::size_t>(which)); }
bool offered_maps_dropped() { return stand_in_page().offered_maps_dropped; }
void maps_taken(const std::string& height, const std::string& color, const std::string& warning) {
    stand_in_page().taken_maps.push_back({height, color, warning});
}

}  // namespace web::page
