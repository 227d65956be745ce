/*
 * Builds repeatable integer noise and a wrapping blur for the terrain stages. The constructor
 * fixes the gradients, offsets and amplitudes that octave() and the two sums later read without
 * changing them. fbm() adds the octaves independently, while ridged() lets each octave limit the
 * next; both divide by the amplitude total gathered during construction. box_blur() stands apart
 * from the noise and relies on Field wrapping its coordinates.
 */
#include "terrain/noise.h"

#include <cstdlib>

#include "terrain/fixed.h"

namespace terrain::detail {

namespace {

// Sixteen unit gradients, x 4096.
constexpr std::int16_t kGradX[16] = {4096,  3784,  2896,  1567,  0, -1567, -2896, -3784,
                                     -4096, -3784, -2896, -1567, 0, 1567,  2896,  3784};
constexpr std::int16_t kGradY[16] = {0, 1567,  2896,  3784,  4096,  3784,  2896,  1567,
                                     0, -1567, -2896, -3784, -4096, -3784, -2896, -1567};

// The quintic fade 6t^5 - 15t^4 + 10t^3, Q16.
constexpr std::int32_t fade(std::int64_t t) {
    // Halfway, t = 32768 gives t3 = 8192 and inner = 262144, so the result is 32768 again.
    const std::int64_t t3 = ((t * t) >> 16) * t >> 16;
    const std::int64_t inner = (((6 * t - 15 * std::int64_t{kOne}) * t) >> 16) + 10 * std::int64_t{kOne};
    return static_cast<std::int32_t>((t3 * inner) >> 16);
}

}  // namespace

Noise::Noise(std::uint32_t seed, const Octaves& octaves) : octaves_(octaves) {
    std::int32_t amplitude = kOne;
    // At least one octave is needed, since norm_ is the divisor in both sums. Only the shifts
    // visited here get a lattice, so octave() must be asked for no others.
    for (int shift = octaves.coarsest; shift >= octaves.finest; --shift) {
        const unsigned period = unsigned{kSize} >> shift;
        auto& lattice = lattices_[static_cast<std::size_t>(shift)];
        lattice.resize(std::size_t{period} * period);
        for (unsigned y = 0; y < period; ++y)
            for (unsigned x = 0; x < period; ++x) {
                // The top four bits of the hash pick one of the sixteen gradients; mixing the
                // shift into the seed gives each octave its own pattern.
                const unsigned g = hash(seed + static_cast<std::uint32_t>(shift) * 0x632BE5ABu, x, y) >> 28;
                lattice[y * period + x] = {kGradX[g], kGradY[g]};
            }
        const auto index = static_cast<std::size_t>(shift);
        const std::uint32_t offset = hash(seed, 0xFFFFu, static_cast<std::uint32_t>(shift));
        offset_x_[index] = static_cast<std::int32_t>(offset & 0xFFFFu);
        offset_y_[index] = static_cast<std::int32_t>(offset >> 16);
        amplitude_[static_cast<std::size_t>(shift)] = amplitude;
        norm_ += amplitude;
        amplitude = mul(amplitude, octaves.gain);
    }
}

std::int32_t Noise::octave(int cell_shift, std::int32_t x, std::int32_t y) const {
    // The span is a power of two, so masking the unsigned sum also wraps negative positions
    // correctly.
    constexpr unsigned kWrap = (unsigned{kSize} << kPosBits) - 1;
    const int frac_bits = kPosBits + cell_shift;
    const unsigned period = unsigned{kSize} >> cell_shift;
    const auto index = static_cast<std::size_t>(cell_shift);
    const unsigned ux = (static_cast<unsigned>(x) + static_cast<unsigned>(offset_x_[index])) & kWrap;
    const unsigned uy = (static_cast<unsigned>(y) + static_cast<unsigned>(offset_y_[index])) & kWrap;
    const unsigned ix = ux >> frac_bits, iy = uy >> frac_bits;
    // The neighbour past the last lattice point is point 0, which closes the seam: with shift 7
    // the period is 4, and 3 is followed by 0.
    const unsigned jx = (ix + 1) & (period - 1), jy = (iy + 1) & (period - 1);
    const unsigned frac_mask = (1u << frac_bits) - 1;
    // Widens the fraction to Q16. A shift of 8 already has 16 bits, so a larger one would make
    // this shift count negative.
    const std::int32_t fx = static_cast<std::int32_t>((ux & frac_mask) << (16 - frac_bits));
    const std::int32_t fy = static_cast<std::int32_t>((uy & frac_mask) << (16 - frac_bits));

    const Gradient* lattice = lattices_[static_cast<std::size_t>(cell_shift)].data();
    // Gradients carry 12 fraction bits, so dropping 12 leaves Q16; the products fit in 32 bits.
    const auto dot = [](const Gradient& g, std::int32_t dx, std::int32_t dy) { return (g.x * dx + g.y * dy) >> 12; };
    const std::int32_t d00 = dot(lattice[iy * period + ix], fx, fy);
    const std::int32_t d10 = dot(lattice[iy * period + jx], fx - kOne, fy);
    const std::int32_t d01 = dot(lattice[jy * period + ix], fx, fy - kOne);
    const std::int32_t d11 = dot(lattice[jy * period + jx], fx - kOne, fy - kOne);
    const std::int32_t sx = fade(fx), sy = fade(fy);
    const std::int32_t value = lerp(lerp(d00, d10, sx), lerp(d01, d11, sx), sy);
    // Unit gradients peak near 0.707 at a cell's centre, so this stretches the range to about 1.
    return mul(value, q16(1.4142));
}

std::int32_t Noise::fbm(std::int32_t x, std::int32_t y) const {
    std::int64_t sum = 0;
    for (int shift = octaves_.coarsest; shift >= octaves_.finest; --shift)
        sum += std::int64_t{octave(shift, x, y)} * amplitude_[static_cast<std::size_t>(shift)];
    return static_cast<std::int32_t>(sum / norm_);
}

std::int32_t Noise::ridged(std::int32_t x, std::int32_t y) const {
    std::int64_t sum = 0;
    std::int32_t weight = kOne;
    // The order matters here, unlike in fbm(): each weight comes from the coarser octave before
    // it.
    for (int shift = octaves_.coarsest; shift >= octaves_.finest; --shift) {
        const std::int32_t n = octave(shift, x, y);
        // Capping at kOne stops an overshoot from going negative and being squared into a false
        // ridge.
        std::int32_t signal = kOne - std::min(std::abs(n), kOne);
        signal = mul(signal, signal);
        signal = mul(signal, weight);
        // A signal of 0.25 halves the next octave; 0.5 or more lets it through in full.
        weight = clamp_q16(2 * signal);
        sum += std::int64_t{signal} * amplitude_[static_cast<std::size_t>(shift)];
    }
    return static_cast<std::int32_t>(sum / norm_);
}

Field box_blur(const Field& in, int radius) {
    const int span = 2 * radius + 1;
    Field across, out;
    for (int y = 0; y < kSize; ++y) {
        std::int64_t sum = 0;
        for (int dx = -radius; dx <= radius; ++dx) sum += in(dx, y);
        for (int x = 0; x < kSize; ++x) {
            across(x, y) = static_cast<std::int32_t>(sum / span);
            // Slides the window one cell after the mean is stored, so the cost per cell does not
            // grow with the radius.
            sum += in(x + radius + 1, y) - in(x - radius, y);
        }
    }
    // The column pass reads the finished row means, which makes the result a mean over the square.
    for (int x = 0; x < kSize; ++x) {
        std::int64_t sum = 0;
        for (int dy = -radius; dy <= radius; ++dy) sum += across(x, dy);
        for (int y = 0; y < kSize; ++y) {
            out(x, y) = static_cast<std::int32_t>(sum / span);
            sum += across(x, y + radius + 1) - across(x, y - radius);
        }
    }
    return out;
}

}  // namespace terrain::detail
