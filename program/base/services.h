// What the program needs of the PC, and no more: display mode, palette,
// the visible frame buffer, the tick count and the key-state table. The
// frame relies on these; pc/ provides them. Neither includes the other.
#ifndef FLYOVER_BASE_SERVICES_H
#define FLYOVER_BASE_SERVICES_H

#include <atomic>
#include <cstdint>

#include "program/base/types.h"

// 0x13: 320x200 in 256 colours, showing video_buffer. 3: colour text.
void Set_Graphics_Mode(int mode);

// Palette index i shows colors[i] (8-bit components), i < num_colors.
int Load_Pal_RGB(LPPALETTEENTRY colors, int num_colors);

// The visible 320x200 frame.
extern UCHAR* video_buffer;

// Advances by one about 18.2 times a second; only differences matter.
int Timer_Query(void);

// Key-state table by scan code: non-zero while the key is held. Written by
// the keyboard interrupt, read by the frame: one 32-bit word per entry.
extern std::atomic<std::int32_t> keyboard_state[128];

void Keyboard_Install_Driver(void);
void Keyboard_Remove_Driver(void);

#endif
