// The page as the front-end sees it: every call the front-end makes of the
// browser. web/page_browser.cpp makes them of web/page.js; a native build
// brings its own (the tests' stand-in page), so the front-end is built and
// tested without a browser.
#ifndef FLYOVER_WEB_FRONT_PAGE_H
#define FLYOVER_WEB_FRONT_PAGE_H

#include <cstdint>
#include <string>

namespace web::page {

// The kinds of event the page sends. These numbers, the holders and the
// start words below reach the page's JavaScript through web/constants.cpp,
// which the web build runs to write them as a module (constants.js).
enum class Event : int {
    none = 0,
    key_down = 1,  // argument: the key's USB usage (an SDL scancode); holder: who holds it
    key_up = 2,
    release_all = 3,  // the page lost the keyboard: every held key comes up
    screenshot = 4,
    key_script = 5,
    maps = 6,           // offered_map names a new pair
    go_on = 7,          // leave a held frame
    record = 8,         // start or stop a clip (as F10)
    picture_4x3 = 9,    // the picture as shown, at 4:3 (each pixel 2 x 2)
    pad_button = 10,    // holder: the pad; argument: the button (standard layout); value: 0 to kPadFull
    pad_axis = 11,      // holder: the pad; argument: the axis; value: -kPadFull to kPadFull
    pad_gone = 12,      // holder: the pad
    take_over = 13,     // a shared flight's replay ends at the frame shown: the flight is the user's
    replay_speed = 14,  // argument: the replay's pace, times the real one (1, 4, 16)
    visibility = 15,    // value: 1 the page is seen again, 0 it went into the background
};

struct Input {
    Event kind = Event::none;
    int argument = 0;
    int holder = 0;
    int value = 0;
};

// Who holds a key: the page's keyboard; any other number is a touch button.
inline constexpr int kKeyboardHolder = 0;
// The pad that the touch stick is, beside the gamepads (0 and up).
inline constexpr int kTouchStickPad = -1;

// Why the next run starts, once the page is asked for one.
enum class Start : int {
    again = 0,         // Fly again
    offered_maps = 1,  // a new pair of maps offered
};

// 320 x 200 pixels, R G B A in memory.
void show(const std::uint8_t* rgba);
void show_blank();
// The smooth view's picture: `width` x `height` pixels, R G B A in memory,
// valid until the next call; the canvas takes its size.
void show_view(const std::uint8_t* rgba, int width, int height);
// The view shown from now on, "exact" or "smooth": the page lays the canvas
// out for it (asking for the smooth view's pictures at each animation
// frame) and, when the user `chosen` it, remembers it for the next visit.
void view_shown(const char* name, bool chosen);
// Returns after `ms` milliseconds, or earlier when the page has an event.
void wait(double ms);
// The next event from the page (Event::none: no more now).
Input next_event();
// The page's clock in milliseconds.
double now_ms();
void presented(std::uint64_t frame, int heading, int autopilot);
void held(std::uint64_t frame);
// A line for the user.
void notice(const std::string& text);
// A file of the program's to download, under `name`.
void offer_file(const std::string& path, const std::string& name);
void offer_keys(const std::string& text);
// The flight so far as the script that replays it (the keys held at its
// end come up in the frame after), and its frames: what a link carries.
void offer_flight(const std::string& script, std::uint64_t frames);
// A shared flight replays to frame `last_frame` at `speed` times the real
// pace; 0: the flight is the user's (its replay is over, or taken over).
void replaying(std::uint64_t last_frame, int speed);
// A clip is being recorded (the page records its own video beside it), or not any more.
void recording(bool on);
// The name of the offered height (0) or colour (1) map, in the offer folder,
// and whether they were dropped together (so put in order by their
// palettes) rather than chosen one by one (so flown as given).
std::string offered_map(int which);
bool offered_maps_dropped();
// The offered maps that fly next, in the order they fly, and a line for
// the user about them ("" for none: a pair that looks swapped is flown as
// given, and said so).
void maps_taken(const std::string& height, const std::string& color, const std::string& warning);

}  // namespace web::page

#endif
