/*
 * Plays a script's key bytes into a table of keys down, then turns what is left down into the
 * break bytes that close a script cut at the same frame.
 */
#include "web/front/flight.h"

#include <array>

#include "host/keys/keymap.h"

namespace web {

std::vector<std::uint8_t> keys_held_after(const host::KeyScript& script, std::uint64_t frames) {
    // Down or not, by make code, with the prefix or without.
    std::array<std::array<bool, 128>, 2> down{};
    for (const host::FrameKeys& keys : script.frames) {
        // Relies on the frames being in ascending order: the first later one ends the scan.
        if (keys.frame > frames) break;
        bool extended = false;
        for (const std::uint8_t byte : keys.bytes) {
            if (byte == host::kExtendedPrefix) {
                extended = true;
                continue;
            }
            // Bytes 0xE0 0x48 set down[1][0x48] and 0xE0 0xC8 clears it; a repeated make changes
            // nothing, so a held key gets one break.
            down[extended][byte & 0x7F] = (byte & 0x80) == 0;
            extended = false;
        }
    }
    std::vector<std::uint8_t> breaks;
    for (int code = 0; code < 128; ++code) {
        for (const bool extended : {false, true}) {
            if (!down[extended][code]) continue;
            if (extended) breaks.push_back(host::kExtendedPrefix);
            breaks.push_back(static_cast<std::uint8_t>(code | 0x80));
        }
    }
    return breaks;
}

host::KeyScript flight_so_far(const host::KeyScript& script, std::uint64_t frames) {
    host::KeyScript flight;
    for (const host::FrameKeys& keys : script.frames) {
        if (keys.frame > frames) break;
        flight.frames.push_back(keys);
    }
    // Cut at 120, the breaks go in frame 121, after every frame copied; with no key down, no frame
    // is added.
    if (auto breaks = keys_held_after(script, frames); !breaks.empty())
        flight.frames.push_back({frames + 1, std::move(breaks)});
    return flight;
}

std::string script_lines(const host::KeyScript& script) {
    std::string text;
    for (const host::FrameKeys& keys : script.frames) text += host::format_script_line(keys.frame, keys.bytes) + '\n';
    return text;
}

}  // namespace web
