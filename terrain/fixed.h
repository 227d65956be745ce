// Integer helpers shared by the generator's stages: fixed-point numbers with
// 16 fraction bits ("Q16"), an exact integer square root, a periodic grid.
#ifndef FLYOVER_TERRAIN_FIXED_H
#define FLYOVER_TERRAIN_FIXED_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "terrain/terrain.h"

namespace terrain::detail {

inline constexpr std::int32_t kOne = 1 << 16;  // 1.0 in Q16
inline constexpr unsigned kMask = kSize - 1;

// Compile-time only, so that no floating point reaches the output.
consteval std::int32_t q16(double value) { return static_cast<std::int32_t>(value * kOne); }

constexpr std::int32_t mul(std::int64_t a, std::int64_t b) { return static_cast<std::int32_t>((a * b) >> 16); }

constexpr std::int32_t lerp(std::int32_t a, std::int32_t b, std::int32_t t) {
    return a + static_cast<std::int32_t>((static_cast<std::int64_t>(b) - a) * t >> 16);
}

constexpr std::int32_t clamp_q16(std::int32_t v) { return std::clamp(v, 0, kOne); }

// 0 below edge0, 1 above edge1, the cubic smoothstep between.
constexpr std::int32_t smoothstep(std::int32_t edge0, std::int32_t edge1, std::int32_t v) {
    const std::int64_t t =
        clamp_q16(static_cast<std::int32_t>((static_cast<std::int64_t>(v) - edge0) * kOne / (edge1 - edge0)));
    return static_cast<std::int32_t>((t * t >> 16) * (3 * kOne - 2 * t) >> 16);
}

// floor(sqrt(n)), exactly: the double estimate is corrected in integers, so
// the result does not depend on how the platform rounds.
inline std::uint64_t isqrt(std::uint64_t n) {
    std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (r > 0 && r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return r;
}

constexpr std::size_t at(int x, int y) {
    return (static_cast<std::size_t>(static_cast<unsigned>(y) & kMask) << 9) | (static_cast<unsigned>(x) & kMask);
}

// A 512 x 512 field of Q16 values on the torus: coordinates wrap.
struct Field {
    std::vector<std::int32_t> v = std::vector<std::int32_t>(kCells, 0);
    std::int32_t& operator()(int x, int y) { return v[at(x, y)]; }
    std::int32_t operator()(int x, int y) const { return v[at(x, y)]; }
};

// Mean over a (2r+1) x (2r+1) square, wrapping: two running-sum passes.
Field box_blur(const Field& in, int radius);

// A well-mixed 32-bit hash of a seed and two coordinates.
constexpr std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}
constexpr std::uint32_t hash(std::uint32_t seed, std::uint32_t a, std::uint32_t b) {
    return mix(seed ^ mix(a * 0x9E3779B1u ^ mix(b + 0x85EBCA77u)));
}

}  // namespace terrain::detail

#endif
