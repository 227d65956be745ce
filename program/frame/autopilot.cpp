// The autopilot: straight legs, random timed turns with terrain following,
// the flickering AUTO glyph, and the take-over after 1,000 idle frames.
//
// The generator below is the program's own and keeps the program's name for
// it, `rand`. So the C library's `rand` must never be declared in this file:
// include no standard header here (libstdc++'s <string> and <cstdlib>, among
// many, declare it), or the two collide. What this file needs comes through
// the program's own headers.
#include "program/frame/game.h"
#include "program/frame/stages.h"
#include "program/render/render.h"

std::uint32_t rand_state = START_RAND_STATE;

const std::uint32_t autobmp[3] = {0x65770000u, 0x75250000u, 0x57270000u};

// The autopilot's own linear congruential generator. Every draw counts:
// the course rests on their number and order.
static int rand(void) {
    rand_state = rand_state * 1103515245u + 12345u;
    return static_cast<int>((rand_state >> 16) & 0x7FFF);
}

// Climb towards, or sink slowly to, 64 units above the ground 24 cells ahead;
// then let the pitch settle back towards 80.
static void Follow_Terrain(void) {
    const int terr_x = (view_pos_x + ((COS_LOOK(view_ang_y) * 24) >> 12)) & 511;
    const int terr_y = (view_pos_y + ((SIN_LOOK(view_ang_y) * 24) >> 12)) & 511;
    const int height = height_map_ptr[(terr_y << 9) + terr_x] * 8 + 64;

    if (view_pos_z < height) {
        view_pos_z += ((speed >> 2) + 1) * 10;
        view_ang_x = Add_Wrapping(view_ang_x, (speed >> 2) * 2 + 2);
    } else if (view_pos_z > height + 15) {
        view_pos_z -= 2;
    }

    if (view_ang_x > 80) view_ang_x -= 1;
}

static void Draw_Indicator(void) {
    const UCHAR col = static_cast<UCHAR>(rand() % 256);
    for (std::uint32_t count = 0; count < 32; count++) {
        const std::uint32_t scanbit = 0x80000000u >> count;
        for (int r = 0; r < 3; r++) {
            if (autobmp[r] & scanbit) double_buffer[r * 320 + count] = col;
        }
    }
}

static void Fly(void) {
    if (autopilot_timer == 0 && rand() % 100 > 95) {
        // A manoeuvre starts: nothing else moves in this frame.
        autopilot_timer = rand() % 30 + 10;
        autopilot_turn = 2 * (rand() % 2) - 1;
        speed = rand() % 28 + 2;
        return;
    }

    autopilot_timer -= 1;
    if (autopilot_timer < 0) {
        autopilot_turn = 0;
        autopilot_timer = 0;
        return;
    }

    if (rand() % 10 == 1) speed += rand() % 2 - 1;

    if (autopilot_turn == -1) view_ang_y += 10;
    else if (autopilot_turn == 1) view_ang_y -= 10;

    Follow_Terrain();
}

void Autopilot_Stage(void) {
    if (autopilot_on) {
        Fly();
        Draw_Indicator();
    } else {
        autopilot_timer += 1;
        if (autopilot_timer > 1000) {
            autopilot_on = 1;
            autopilot_timer = 0;
            speed = rand() % 28 + 4;
        }
    }
}
