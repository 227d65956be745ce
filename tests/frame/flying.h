// Test helpers for the frame tests: the autopilot's generator reproduced
// for expectations, the AUTO glyph, and the flight fixture.
#ifndef FLYOVER_TESTS_FRAME_FLYING_H
#define FLYOVER_TESTS_FRAME_FLYING_H

#include <cstdint>

#include "tests/support/flight.h"

namespace testing_support {

// The autopilot's generator, written out again for the expectations.
inline std::uint32_t lcg_next(std::uint32_t state) { return state * 1103515245u + 12345u; }
inline int lcg_value(std::uint32_t state) { return static_cast<int>((state >> 16) & 0x7FFF); }

// The value that the next draw from `state` returns.
inline int next_draw(std::uint32_t state) { return lcg_value(lcg_next(state)); }

// The n-th draw (from 1) after `state`.
inline int draw_after(std::uint32_t state, int n) {
    for (int i = 0; i < n; ++i) state = lcg_next(state);
    return lcg_value(state);
}

// How many draws lead from `before` to `after`; -1 when not within `limit`.
inline int draws_between(std::uint32_t before, std::uint32_t after, int limit = 16) {
    for (int n = 0; n <= limit; ++n) {
        if (before == after) return n;
        before = lcg_next(before);
    }
    return -1;
}

// The AUTO glyph: whether the pixel at column x of row r is set.
inline bool glyph_bit(int x, int row) {
    static constexpr std::uint32_t rows[3] = {0x65770000u, 0x75250000u, 0x57270000u};
    return x < 32 && (rows[row] & (0x80000000u >> x)) != 0;
}

}  // namespace testing_support

#endif
