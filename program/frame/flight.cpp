// Flight controls and movement.
#include <atomic>

#include "program/frame/game.h"
#include "program/base/services.h"
#include "program/frame/stages.h"
#include "program/render/render.h"

static int Held(int scan_code) { return keyboard_state[scan_code].load(std::memory_order_relaxed) != 0; }

// Each pair is a choice: the second key only when the first is not held.
void Controls_Stage(void) {
    if (Held(KEY_LEFT)) {
        view_ang_y += 26;
        autopilot_on = 0;
        autopilot_timer = 0;
    } else if (Held(KEY_RIGHT)) {
        view_ang_y -= 26;
        autopilot_on = 0;
        autopilot_timer = 0;
    }

    if (Held(KEY_A)) view_pos_z += 8;
    else if (Held(KEY_Z)) view_pos_z -= 8;

    if (Held(KEY_UP)) speed += 2;
    else if (Held(KEY_DOWN)) speed -= 2;

    if (Held(KEY_PGUP)) view_ang_x = Add_Wrapping(view_ang_x, 2);
    else if (Held(KEY_PGDN)) view_ang_x = Add_Wrapping(view_ang_x, -2);

    if (Held(KEY_SPACE)) {
        autopilot_on = 0;
        autopilot_timer = 0;
        speed = 0;
    }
}

void Movement_Stage(void) {
    view_pos_x += (COS_LOOK(view_ang_y) * speed) >> 12;
    view_pos_y += (SIN_LOOK(view_ang_y) * speed) >> 12;

    // A jump to the opposite edge, not a modulo.
    if (view_pos_x >= 512) view_pos_x = 0;
    else if (view_pos_x < 0) view_pos_x = 511;
    if (view_pos_y >= 512) view_pos_y = 0;
    else if (view_pos_y < 0) view_pos_y = 511;

    if (view_ang_y >= 1920) view_ang_y -= 1920;
    else if (view_ang_y < 0) view_ang_y += 1920;

    if (speed > 32) speed = 32;
    else if (speed < -32) speed = -32;

    // The upper limit is tested on the altitude plus 8.
    view_pos_z += 8;
    if (view_pos_z > 1000) {
        view_pos_z = 1000;
    } else {
        view_pos_z -= 8;
        if (view_pos_z < 50) view_pos_z = 50;
    }
}
