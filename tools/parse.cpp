/*
 * Turns the texts of options into checked numbers. Each parser returns an empty string when the
 * value is good, or else a message that starts with the option and the text as it was given.
 * Limits are tested on 64-bit values before these are narrowed, so a huge number is refused and
 * does not wrap. On an error parse_view may already have stored its first fields; the other
 * parsers store nothing until the whole text has passed.
 */
#include <charconv>
#include <cstdio>
#include <string_view>

#include "tools/maps_tool.h"

namespace maps_tool {

namespace {

// A whole decimal integer (leading '-' allowed), nothing else.
bool parse_int(std::string_view text, long long& value) {
    const char* end = text.data() + text.size();
    // from_chars accepts no leading space or '+', reports overflow in ec and stops at the first
    // character that does not fit. Comparing ptr with the end is what refuses "12x".
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end && !text.empty();
}

}  // namespace

int fail(const std::string& message) {
    std::fprintf(stderr, "flyover-maps: %s\n", message.c_str());
    return 1;
}

std::string parse_seed(const std::string& text, std::uint32_t& seed) {
    std::string_view digits = text;
    int base = 10;
    // from_chars does not take a hexadecimal prefix itself, so it is cut off here; "0x" alone
    // leaves no digits and is refused below.
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
        base = 16;
    }
    // An unsigned type makes from_chars refuse a minus sign, and 64 bits let 4294967296 be read
    // and then rejected by the limit.
    unsigned long long value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
    if (digits.empty() || ec != std::errc{} || ptr != end || value > 0xFFFFFFFFull)
        return "--seed " + text + ": expected a number from 0 to 4294967295";
    seed = static_cast<std::uint32_t>(value);
    return {};
}

std::string parse_height_range(const std::string& text, HeightRange& range) {
    const auto colon = text.find(':');
    long long low = 0, high = 0;
    const std::string_view all = text;
    if (colon == std::string::npos || !parse_int(all.substr(0, colon), low) ||
        !parse_int(all.substr(colon + 1), high) || low < -65535 || high > 65535)
        return "--height-range " + text + ": expected LO:HI, whole numbers from -65535 to 65535";
    // Together with the two limits above this bounds both ends: LO is at least -65535 and HI,
    // which is larger, at most 65535.
    if (low >= high) return "--height-range " + text + ": LO must be below HI";
    range = {static_cast<double>(low), static_cast<double>(high)};
    return {};
}

std::string parse_view(const std::string& text, View& view) {
    struct Field {
        const char* name;
        int* value;
        long long low, high;
    };
    // Ranges that keep the renderer's 32-bit ray arithmetic in range.
    const Field fields[] = {{"X", &view.x, 0, 511},
                            {"Y", &view.y, 0, 511},
                            {"Z", &view.z, 0, 4000},
                            {"PITCH", &view.pitch, -1000, 1200},
                            {"HEADING", &view.heading, 0, 1919}};
    std::string_view rest = text;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const auto comma = rest.find(',');
        const bool last = i + 1 == std::size(fields);
        // A comma must follow each field but the last. "1,2,3,4" fails at the fourth field, which
        // has none, and "1,2,3,4,5,6" at the fifth, which still has one.
        if (last != (comma == std::string_view::npos))
            return "--view " + text + ": expected X,Y,Z,PITCH,HEADING (five whole numbers)";
        long long value = 0;
        if (!parse_int(rest.substr(0, comma), value))
            return "--view " + text + ": expected X,Y,Z,PITCH,HEADING (five whole numbers)";
        const Field& f = fields[i];
        if (value < f.low || value > f.high)
            return "--view " + text + ": " + f.name + " must be from " + std::to_string(f.low) + " to " +
                   std::to_string(f.high);
        *f.value = static_cast<int>(value);
        if (!last) rest.remove_prefix(comma + 1);
    }
    return {};
}

std::string parse_crop(const std::string& text, Crop& crop) {
    const std::string expected = "--crop " + text + ": expected X,Y,W,H (whole numbers, W and H at least 1)";
    long long values[4] = {};
    std::string_view rest = text;
    for (int i = 0; i < 4; ++i) {
        const auto comma = rest.find(',');
        if ((i == 3) != (comma == std::string_view::npos)) return expected;
        // The upper limit also keeps sums such as X + W within an int, at 2,000,000 at most.
        if (!parse_int(rest.substr(0, comma), values[i]) || values[i] < 0 || values[i] > 1'000'000) return expected;
        if (i < 3) rest.remove_prefix(comma + 1);
    }
    // X and Y may be 0, but a rectangle without width or height holds no pixels.
    if (values[2] < 1 || values[3] < 1) return expected;
    crop = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
            static_cast<int>(values[3])};
    return {};
}

std::string parse_map_height(const std::string& option, const std::string& text, int& height) {
    long long value = 0;
    if (!parse_int(text, value) || value < 0 || value > 255)
        return option + " " + text + ": expected a map height from 0 to 255";
    height = static_cast<int>(value);
    return {};
}

}  // namespace maps_tool
