// The page as the front-end sees it: every call the front-end makes of the
// browser. web/page_browser.cpp makes them of web/page.js; a native build
// brings its own (the tests' stand-in page), so the front-end is built and
// tested without a browser.
#ifndef FLYOVER_WEB_FRONT_PAGE_H
#define FLYOVER_WEB_FRONT_PAGE_H

#include <cstdint>
#include <string>

namespace web::page {

// The kinds of event the page sends (web/page.js has the same list).
enum class Event : int {
    none = 0,
    key_down = 1,  // argument: the key's USB usage (an SDL scancode)
    key_up = 2,
    release_all = 3,  // the page lost the keyboard: every held key comes up
    screenshot = 4,
    key_script = 5,
    maps = 6,    // offered_map names a new pair
    go_on = 7,   // leave a held frame
    record = 8,  // start or stop a clip (as F10)
};

// 320 x 200 pixels, R G B A in memory.
void show(const std::uint8_t* rgba);
void show_blank();
// Returns after `ms` milliseconds, or earlier when the page has an event.
void wait(double ms);
// The next event from the page (Event::none: no more now) and its argument.
Event next_event(int& argument);
// The page's clock in milliseconds.
double now_ms();
void presented(std::uint64_t frame, int heading, int autopilot);
void held(std::uint64_t frame);
// A line for the user.
void notice(const std::string& text);
// A file of the program's to download, under `name`.
void offer_file(const std::string& path, const std::string& name);
void offer_keys(const std::string& text);
// A clip is being recorded (the page records its own video beside it), or not any more.
void recording(bool on);
// The name of the offered height (0) or colour (1) map, in the offer folder.
std::string offered_map(int which);

}  // namespace web::page

#endif
