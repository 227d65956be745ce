// The program's icon as a PNG file built into it (desktop/icons/64.png),
// for the window to show.
#ifndef FLYOVER_HOST_DISPLAY_WINDOW_ICON_H
#define FLYOVER_HOST_DISPLAY_WINDOW_ICON_H

#include <cstdint>
#include <span>

namespace host {

std::span<const std::uint8_t> window_icon_png();

}  // namespace host

#endif
