// The keyboard interrupt handler and its key-state table.
#include "program/pc/pc.h"

std::atomic<std::int32_t> keyboard_state[128];
Interrupt_Routine Old_Keyboard_ISR = nullptr;
std::int32_t raw_scan_code = 0;
UCHAR key_bits = 0;

void Keyboard_Driver(void) {
    // On entry the real routine saves the registers, clears the direction
    // flag and loads its data selector; here the compiler keeps all that.
    Platform_Enable();
    raw_scan_code = static_cast<std::int32_t>(Platform_Inp(0x60) & 0xFF);
    // Acknowledge the keyboard: pulse bit 7 of port B. Bit 1 (speaker data)
    // is set with it and stays set.
    key_bits = static_cast<UCHAR>(Platform_Inp(0x61) | 0x82);
    Platform_Outp(0x61, key_bits);
    Platform_Outp(0x61, key_bits & 0x7F);
    Platform_Outp(0x20, 0x20);
    if (raw_scan_code < 128) {
        if (keyboard_state[raw_scan_code].load(std::memory_order_relaxed) == 0)
            keyboard_state[raw_scan_code].store(1, std::memory_order_relaxed);
    } else {
        if (keyboard_state[raw_scan_code - 128].load(std::memory_order_relaxed) == 1)
            keyboard_state[raw_scan_code - 128].store(0, std::memory_order_relaxed);
    }
}

void Keyboard_Install_Driver(void) {
    for (int index = 0; index < 128; index++) keyboard_state[index].store(0, std::memory_order_relaxed);
    Old_Keyboard_ISR = Platform_Dos_Getvect(9);
    Platform_Dos_Setvect(9, Keyboard_Driver);
}

void Keyboard_Remove_Driver(void) { Platform_Dos_Setvect(9, Old_Keyboard_ISR); }
