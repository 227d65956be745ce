// Video mode through the BIOS, the palette through the VGA DAC, the frame
// buffer at 0xA0000 and the BIOS tick count at 0x46C.
#include "program/pc/pc.h"

UCHAR* video_buffer = Platform_Linear(0xA0000);

void Set_Graphics_Mode(int mode) {
    REGS inregs{};
    REGS outregs{};
    REGS_Set_AH(&inregs, 0x00);
    REGS_Set_AL(&inregs, static_cast<std::uint8_t>(mode));
    Platform_Int386(0x10, &inregs, &outregs);
}

int Set_Pal_Entry(int index, int red, int green, int blue) {
    // Each register gets its own index: the DAC's auto-advance is not relied on.
    Platform_Outp(0x3C8, static_cast<unsigned>(index) & 0xFF);
    Platform_Outp(0x3C9, static_cast<unsigned>(red >> 2) & 0xFF);
    Platform_Outp(0x3C9, static_cast<unsigned>(green >> 2) & 0xFF);
    Platform_Outp(0x3C9, static_cast<unsigned>(blue >> 2) & 0xFF);
    return 1;
}

int Load_Pal_RGB(LPPALETTEENTRY colors, int num_colors) {
    for (int index = 0; index < num_colors; index++) {
        if (!Set_Pal_Entry(index, colors[index].peRed, colors[index].peGreen, colors[index].peBlue)) return 0;
    }
    return 1;
}

int Timer_Query(void) { return static_cast<int>(Platform_Load_Dword(0x46C)); }
