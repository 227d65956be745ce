// The front-end's calls of the page, made of web/page.js (`Module.page`).
#include <emscripten.h>

#include <cstdlib>

#include "web/front/page.h"

// 320 x 200 pixels of 4 bytes make 256000. subarray is a window on the module's memory, not a
// copy, so it follows later changes to the buffer.
EM_JS(void, page_show, (const std::uint8_t* rgba), { Module.page.show(HEAPU8.subarray(rgba, rgba + 256000)); });
EM_JS(void, page_show_blank, (), { Module.page.showBlank(); });
// The pixels as they lie in the module's memory, not copied: the page puts
// them on the canvas straight away.
EM_JS(void, page_show_view, (const std::uint8_t* rgba, int width, int height),
      { Module.page.showView(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height); });
EM_JS(void, page_view_shown, (const char* name, int chosen), { Module.page.viewShown(UTF8ToString(name), !!chosen); });
// The C++ stack is suspended until the promise settles, which lets the browser deliver events and
// animation frames in the meantime.
EM_ASYNC_JS(void, page_wait, (double ms), { await Module.page.wait(ms); });
// An event is [kind, argument, holder, value]; `fields` takes the last three.
EM_JS(int, page_next_event, (int* fields), {
    const event = Module.page.events.shift();
    if (!event) return 0;
    for (let i = 0; i < 3; i++) HEAP32[(fields >> 2) + i] = event[i + 1] | 0;
    return event[0];
});
// Frame numbers cross to JavaScript as doubles, which hold whole numbers exactly up to 2^53.
EM_JS(void, page_presented, (double frame, int heading, int autopilot),
      { Module.page.presented(frame, heading, autopilot); });
EM_JS(void, page_held, (double frame), { Module.page.held(frame); });
EM_JS(void, page_notice, (const char* text), { Module.page.notice(UTF8ToString(text)); });
EM_JS(void, page_offer_file, (const char* path, const char* name),
      { Module.page.offerFile(UTF8ToString(path), UTF8ToString(name)); });
EM_JS(void, page_offer_keys, (const char* text), { Module.page.offerKeys(UTF8ToString(text)); });
EM_JS(void, page_offer_flight, (const char* script, double frames),
      { Module.page.offerFlight(UTF8ToString(script), frames); });
EM_JS(void, page_replaying, (double last_frame, int speed), { Module.page.replaying(last_frame, speed); });
EM_JS(void, page_recording, (int on), { Module.page.recording(!!on); });
// The test also turns a flag the page has not set (undefined) into 0.
EM_JS(int, page_offered_maps_dropped, (), { return Module.page.offeredDropped ? 1 : 0; });
EM_JS(void, page_maps_taken, (const char* height, const char* color, const char* warning),
      { Module.page.mapsTaken(UTF8ToString(height), UTF8ToString(color), UTF8ToString(warning)); });
// Returns a malloc'd string that the caller must free; a missing entry gives an empty one. The
// size is in UTF-8 bytes plus the terminator, not in characters: "é.bmp" has 5 characters but
// needs 6 + 1 = 7 bytes.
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
void show_view(const std::uint8_t* rgba, int width, int height) { page_show_view(rgba, width, height); }
void view_shown(const char* name, bool chosen) { page_view_shown(name, chosen ? 1 : 0); }
void wait(double ms) { page_wait(ms); }
// Takes the oldest event off the page's queue. With the queue empty, page_next_event returns 0 and
// leaves the fields unwritten, so their initial zeros are what the caller gets, with the Event of
// value 0.
Input next_event() {
    int fields[3] = {};
    const int kind = page_next_event(fields);
    return {static_cast<Event>(kind), fields[0], fields[1], fields[2]};
}
// Milliseconds, with a fraction; PageView subtracts two of these readings to time a drawing.
double now_ms() { return emscripten_get_now(); }
void presented(std::uint64_t frame, int heading, int autopilot) {
    page_presented(static_cast<double>(frame), heading, autopilot);
}
void held(std::uint64_t frame) { page_held(static_cast<double>(frame)); }
// UTF8ToString builds a JavaScript string during the call, so the pointer need not outlive it. The
// text ends at its first NUL.
void notice(const std::string& text) { page_notice(text.c_str()); }
void offer_file(const std::string& path, const std::string& name) { page_offer_file(path.c_str(), name.c_str()); }
void offer_keys(const std::string& text) { page_offer_keys(text.c_str()); }
void offer_flight(const std::string& script, std::uint64_t frames) {
    page_offer_flight(script.c_str(), static_cast<double>(frames));
}
void replaying(std::uint64_t last_frame, int speed) { page_replaying(static_cast<double>(last_frame), speed); }
void recording(bool on) { page_recording(on ? 1 : 0); }

bool offered_maps_dropped() { return page_offered_maps_dropped() != 0; }
void maps_taken(const std::string& height, const std::string& color, const std::string& warning) {
    page_maps_taken(height.c_str(), color.c_str(), warning.c_str());
}

// Copies the name into a std::string before freeing the buffer that page_offered_map allocated.
std::string offered_map(int which) {
    char* text = page_offered_map(which);
    std::string name = text;
    std::free(text);
    return name;
}

}  // namespace web::page
