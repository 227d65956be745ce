// The front-end's calls of the page, made of web/page.js (`Module.page`).
#include <emscripten.h>

#include <cstdlib>

#include "web/front/page.h"

// Carries the front-end's calls over to JavaScript and the page's answers back. The EM_JS
// functions take only numbers and addresses, so the wrappers in web::page turn strings and 64-bit
// frame numbers into those, and the JavaScript side reads text out of the program's memory. Input
// comes the other way when the program asks for it, one queued event or one map name per call.
// Here the page gets a view of 256000 bytes, not a copy.
EM_JS(void, page_show, (const std::uint8_t* rgba), { Module.page.show(HEAPU8.subarray(rgba, rgba + 256000)); });
EM_JS(void, page_show_blank, (), { Module.page.showBlank(); });
// Suspends the C++ caller until the page's promise resolves, so the browser can run meanwhile.
EM_ASYNC_JS(void, page_wait, (double ms), { await Module.page.wait(ms); });
// Takes the oldest event, a pair of code and argument; 0 means the queue is empty, and the
// argument is then left unwritten.
EM_JS(int, page_next_event, (int* argument), {
    const event = Module.page.events.shift();
    if (!event) return 0;
    HEAP32[argument >> 2] = event[1] | 0;
    return event[0];
});
EM_JS(void, page_presented, (double frame, int heading, int autopilot),
      { Module.page.presented(frame, heading, autopilot); });
EM_JS(void, page_held, (double frame), { Module.page.held(frame); });
EM_JS(void, page_notice, (const char* text), { Module.page.notice(UTF8ToString(text)); });
EM_JS(void, page_offer_file, (const char* path, const char* name),
      { Module.page.offerFile(UTF8ToString(path), UTF8ToString(name)); });
EM_JS(void, page_offer_keys, (const char* text), { Module.page.offerKeys(UTF8ToString(text)); });
EM_JS(void, page_recording, (int on), { Module.page.recording(!!on); });
EM_JS(char*, page_offered_map, (int which), {
    const name = Module.page.offeredMaps[which] || "";
    const size = lengthBytesUTF8(name) + 1;
    const text = _malloc(size);
    stringToUTF8(name, text, size);
    return text;
});

namespace web::page {

void show(const std::uint8_t* rgba) { page_show(rgba); }
void show_blank() { page_show_blank(); }
void wait(double ms) { page_wait(ms); }
Event next_event(int& argument) { return static_cast<Event>(page_next_event(&argument)); }
double now_ms() { return emscripten_get_now(); }
void presented(std::uint64_t frame, int heading, int autopilot) {
    // A double holds whole numbers exactly up to 2^53.
    page_presented(static_cast<double>(frame), heading, autopilot);
}
void held(std::uint64_t frame) { page_held(static_cast<double>(frame)); }
void notice(const std::string& text) { page_notice(text.c_str()); }
void offer_file(const std::string& path, const std::string& name) { page_offer_file(path.c_str(), name.c_str()); }
void offer_keys(const std::string& text) { page_offer_keys(text.c_str()); }
void recording(bool on) { page_recording(on ? 1 : 0); }

// The page's side allocates the text and this side frees it once copied; a slot without a map
// gives an empty string.
std::string offered_map(int which) {
    char* text = page_offered_map(which);
    std::string name = text;
    std::free(text);
    return name;
}

}  // namespace web::page
