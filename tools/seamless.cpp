#include "tools/seamless.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace maps_tool {

namespace {

// Running sums of a line of values, for the mean of any stretch of it;
// `cyclic` lines wrap around, others end at their ends.
class LineMeans {
public:
    LineMeans(const std::vector<double>& values, bool cyclic) : cyclic_(cyclic), sums_(values.size() + 1, 0) {
        for (std::size_t i = 0; i < values.size(); ++i) sums_[i + 1] = sums_[i] + values[i];
    }

    // The mean of the values within `radius` of `at`.
    double around(long long at, long long radius) const {
        const auto size = static_cast<long long>(sums_.size()) - 1;
        if (cyclic_) {
            radius = std::min(radius, (size - 1) / 2);
            return (sum_to(at + radius + 1) - sum_to(at - radius)) / static_cast<double>(2 * radius + 1);
        }
        const long long from = std::max(0LL, at - radius), to = std::min(size, at + radius + 1);
        return (sum_to(to) - sum_to(from)) / static_cast<double>(to - from);
    }

private:
    // The sum of the first `n` values; past the ends, of the wrapped line.
    double sum_to(long long n) const {
        const auto size = static_cast<long long>(sums_.size()) - 1;
        const long long turns = n >= 0 ? n / size : -((-n + size - 1) / size);
        return static_cast<double>(turns) * sums_.back() + sums_[static_cast<std::size_t>(n - turns * size)];
    }

    bool cyclic_;
    std::vector<double> sums_;
};

// One pass: lines of `length` cells, `count` of them; cell k of line j at
// samples[j * line_step + k * cell_step]. Lines are matched end to end;
// their amounts are averaged across lines (cyclic when the lines' own
// direction already wraps).
void match_ends(std::span<float> samples, int length, int count, std::size_t cell_step, std::size_t line_step,
                bool across_is_cyclic, float sea_line) {
    constexpr double kLeastKept = 1.0 / 16;
    if (length < 2 || count < 1) return;
    const auto at = [&](int line, int cell) -> float& {
        return samples[std::size_t(line) * line_step + std::size_t(cell) * cell_step];
    };
    const auto lines = static_cast<std::size_t>(count);
    std::vector<double> lower_end(lines), lower_start(lines);
    for (int j = 0; j < count; ++j) {
        const double rise = static_cast<double>(at(j, length - 1)) - at(j, 0);
        lower_end[std::size_t(j)] = std::max(0.0, rise);
        lower_start[std::size_t(j)] = std::max(0.0, -rise);
    }
    const LineMeans end_means(lower_end, across_is_cyclic), start_means(lower_start, across_is_cyclic);
    for (int j = 0; j < count; ++j)
        for (int k = 0; k < length; ++k) {
            const double toward_end = (k + 0.5) / length;
            const double lowered =
                end_means.around(j, length - 1 - k) * toward_end + start_means.around(j, k) * (1 - toward_end);
            const double h = at(j, k);
            const double floor = h > sea_line ? sea_line + (h - sea_line) * kLeastKept : h;
            at(j, k) = static_cast<float>(std::max(floor, h - lowered));
        }
}

}  // namespace

void make_seamless(int width, int height, std::span<float> samples, float sea_line) {
    // Rows first, averaged over neighbouring rows; then columns, whose
    // neighbours now wrap around.
    match_ends(samples, width, height, 1, std::size_t(width), false, sea_line);
    match_ends(samples, height, width, std::size_t(width), 1, true, sea_line);
}

}  // namespace maps_tool
