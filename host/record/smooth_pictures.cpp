#include "host/record/smooth_pictures.h"

#include <algorithm>

namespace host {
namespace {

// Ticks times rate in units of 1 / kPitHz s: a day's worth of frames at the
// highest rate passes 2^64, so in 128 bits.
using Wide = unsigned __int128;

Wide tick_units(std::uint64_t ticks, int rate) {
    return Wide{ticks} * machine::kPitCountsPerTick * static_cast<unsigned>(rate);
}

}  // namespace

std::uint64_t PictureTimes::last_picture_at(std::uint64_t elapsed) const {
    return static_cast<std::uint64_t>(tick_units(elapsed, rate_) / machine::kPitHz);
}

double PictureTimes::fraction(std::uint64_t k, std::uint64_t before, std::uint64_t now) const {
    const Wide at = Wide{k} * machine::kPitHz;
    const Wide from = tick_units(before, rate_);
    return static_cast<double>(at - from) / static_cast<double>(tick_units(now, rate_) - from);
}

std::uint64_t PictureTimes::end() const {
    if (times_.frames() == 0) return 0;
    const Wide units = tick_units(times_.elapsed() + 1, rate_);
    const auto rounded = static_cast<std::uint64_t>((2 * units + machine::kPitHz) / (2 * Wide{machine::kPitHz}));
    return std::max(rounded, next_);
}

}  // namespace host
