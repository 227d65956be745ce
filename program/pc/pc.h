// The PC services as built on the BIOS, the VGA and the keyboard hardware.
// The frame's view of them is base/services.h; this adds the parts that
// only the services themselves (and their tests) use.
#ifndef FLYOVER_PC_PC_H
#define FLYOVER_PC_PC_H

#include <cstdint>

#include "program/base/services.h"
#include "machine/platform.h"

// One DAC register from 8-bit components. Always 1.
int Set_Pal_Entry(int index, int red, int green, int blue);

// The keyboard interrupt routine (vector 9).
void Keyboard_Driver(void);

extern Interrupt_Routine Old_Keyboard_ISR;
extern std::int32_t raw_scan_code;
extern UCHAR key_bits;

#endif
