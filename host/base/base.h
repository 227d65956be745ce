// What the host's rooms share, and nothing else: the Escape key's byte, the
// frames as the program's tick reads show them, the colours a monitor shows
// for the DAC's, and how messages name a file. Every other host room may
// include this; it includes no other.
#ifndef FLYOVER_HOST_BASE_BASE_H
#define FLYOVER_HOST_BASE_BASE_H

#include <cstdint>
#include <string>

#include "machine/machine.h"
#include "media/png.h"

namespace host {

inline constexpr std::uint8_t kEscapeMake = 0x01;

// Follows the frame's own pattern of tick reads: a frame begins with one
// read and ends its wait at the first read that differs from that one.
class FrameTracker {
public:
    enum class Event { none, begins, presented };
    Event feed(std::uint32_t tick);
    std::uint64_t frame() const { return frame_; }  // the frame begun last
    bool waiting() const { return !expect_start_; }

private:
    bool expect_start_ = true;
    std::uint32_t start_ = 0;
    std::uint64_t frame_ = 0;
};

// The DAC's 6-bit colours as a monitor shows them (machine::expand_dac).
media::Palette displayed_palette(const machine::DacPalette& dac);

// How messages name a file: standard input or output for "-".
std::string shown_input_name(const std::string& path);
std::string shown_output_name(const std::string& path);

}  // namespace host

#endif
