/*
 * Turns raw tick reads into frame events, DAC colours into a displayable palette, and "-" into a
 * readable stream name.
 */
#include "host/base/base.h"

namespace host {

// Reads of 5, 5, 6, 6 give begins, none, presented, begins: the read that ends a wait does not
// start the next frame, the one after it does.
FrameTracker::Event FrameTracker::feed(std::uint32_t tick) {
    if (expect_start_) {
        expect_start_ = false;
        start_ = tick;
        ++frame_;
        return Event::begins;
    }
    if (tick != start_) {  // the wait's own test: any difference ends it
        expect_start_ = true;
        return Event::presented;
    }
    return Event::none;
}

media::Palette displayed_palette(const machine::DacPalette& dac) {
    media::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {machine::expand_dac(dac[i].red), machine::expand_dac(dac[i].green),
                      machine::expand_dac(dac[i].blue)};
    return palette;
}

std::string shown_input_name(const std::string& path) { return path == "-" ? "standard input" : path; }
std::string shown_output_name(const std::string& path) { return path == "-" ? "standard output" : path; }

}  // namespace host
