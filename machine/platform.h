// The platform API: the few primitives that the PC services reach the
// machine through, as a DOS extender's compiler run-time would offer them.
// program/pc/ is written against this header only; machine/ implements it.
#ifndef FLYOVER_MACHINE_PLATFORM_H
#define FLYOVER_MACHINE_PLATFORM_H

#include <cstdint>

// Register image for a software interrupt (32-bit protected mode).
struct REGS {
    std::uint32_t eax, ebx, ecx, edx, esi, edi;
    std::uint16_t ds, es;
    std::uint32_t cflag;
};

// Byte halves of EAX, as the BIOS and DOS services take their arguments.
inline std::uint8_t REGS_AL(const REGS* r) { return static_cast<std::uint8_t>(r->eax); }
inline std::uint8_t REGS_AH(const REGS* r) { return static_cast<std::uint8_t>(r->eax >> 8); }
inline void REGS_Set_AL(REGS* r, std::uint8_t v) { r->eax = (r->eax & 0xFFFFFF00u) | v; }
inline void REGS_Set_AH(REGS* r, std::uint8_t v) { r->eax = (r->eax & 0xFFFF00FFu) | (std::uint32_t{v} << 8); }

// An interrupt routine: entered through a vector, left with an interrupt
// return. Stands for the selector:offset far pointer held in the vector.
typedef void (*Interrupt_Routine)(void);

// Port output and input (8-bit).
void Platform_Outp(unsigned port, unsigned value);
unsigned Platform_Inp(unsigned port);

// Software interrupt with a register image (INT n).
void Platform_Int386(int interrupt_number, const REGS* in, REGS* out);

// The DOS get- and set-interrupt-vector services (INT 21h, 35h and 25h).
Interrupt_Routine Platform_Dos_Getvect(int vector);
void Platform_Dos_Setvect(int vector, Interrupt_Routine routine);

// Enable processor interrupts (STI).
void Platform_Enable(void);

// Flat access below 1 MiB: the byte at a linear address.
unsigned char* Platform_Linear(std::uint32_t address);

// One aligned 32-bit load from linear memory. A bus access: the machine's
// devices (the timer above all) catch up before the value is read.
std::uint32_t Platform_Load_Dword(std::uint32_t address);

#endif
