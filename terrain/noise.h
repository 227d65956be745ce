// Periodic gradient noise and its fractal sums, in Q16 integers. Every
// lattice divides the 512-cell map, so all of it tiles seamlessly.
#ifndef FLYOVER_TERRAIN_NOISE_H
#define FLYOVER_TERRAIN_NOISE_H

#include <array>
#include <cstdint>
#include <vector>

namespace terrain::detail {

// Positions are map cells with 8 fraction bits and wrap at 512 cells.
inline constexpr int kPosBits = 8;

struct Octaves {
    int coarsest = 7;       // lattice cells of 2^coarsest map cells first
    int finest = 2;         // down to 2^finest (at least 2^1)
    std::int32_t gain = 0;  // Q16 amplitude ratio of an octave to the one before
};

// A stack of gradient-noise octaves for one seed, with each lattice's
// gradients drawn once up front.
class Noise {
public:
    Noise(std::uint32_t seed, const Octaves& octaves);

    // One octave, about -1 .. 1 in Q16.
    std::int32_t octave(int cell_shift, std::int32_t x, std::int32_t y) const;
    // Sum of the octaves, normalised to about -1 .. 1.
    std::int32_t fbm(std::int32_t x, std::int32_t y) const;
    // Ridged multifractal: sharp crests where the noise crosses zero, finer
    // ridges grown mainly on the crests of coarser ones. About 0 .. 1.
    std::int32_t ridged(std::int32_t x, std::int32_t y) const;

private:
    struct Gradient {
        std::int16_t x, y;  // unit vector x 4096
    };
    Octaves octaves_;
    std::array<std::vector<Gradient>, 9> lattices_;  // by cell_shift
    // Each lattice is shifted by its own offset, so that no two octaves, nor
    // two fields, share lattice points (where gradient noise is always 0).
    std::array<std::int32_t, 9> offset_x_{}, offset_y_{};
    std::array<std::int32_t, 9> amplitude_{};
    std::int64_t norm_ = 0;
};

}  // namespace terrain::detail

#endif
