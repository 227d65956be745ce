// A flight as a key script that replays it: the frames flown so far, ended
// so that the flight hands over no key held. A shared flight taken over at
// a frame is the replayed flight so far, then the keys of whoever took it.
#ifndef FLYOVER_WEB_FRONT_FLIGHT_H
#define FLYOVER_WEB_FRONT_FLIGHT_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/session/keyscript.h"

namespace web {

// The break bytes of every key still down after frames 1 to `frames` of
// `script` (each after the 0xE0 prefix it went down with), in the order
// of their codes.
std::vector<std::uint8_t> keys_held_after(const host::KeyScript& script, std::uint64_t frames);

// Frames 1 to `frames` of `script`, and in the frame after them the keys
// still down let go.
host::KeyScript flight_so_far(const host::KeyScript& script, std::uint64_t frames);

// A script's lines, one per frame, as a shared link carries them.
std::string script_lines(const host::KeyScript& script);

}  // namespace web

#endif
