// The program: its state, its entry, start-up, one frame, and shutdown.
#ifndef FLYOVER_FRAME_GAME_H
#define FLYOVER_FRAME_GAME_H

#include "program/base/types.h"
#include "program/maps/bitmap.h"

extern int game_state;
extern int command_parms;
extern char** command_line;
extern UCHAR* double_buffer;
extern UCHAR* height_map_ptr;
extern UCHAR* color_map_ptr;
extern bitmap_file height_bmp_file;
extern bitmap_file color_bmp_file;
extern const char* height_file_name;
extern const char* color_file_name;

// The view: map cells, altitude units, the horizon row + 1, angle units.
extern int view_pos_x;
extern int view_pos_y;
extern int view_pos_z;
extern int view_ang_x;
extern int view_ang_y;

// Flight speed and the autopilot, kept from frame to frame.
extern int speed;
extern int autopilot_on;
extern int autopilot_timer;
extern int autopilot_turn;

// What the flight is at a moment, for a host to show or trace: the view,
// the speed and the autopilot.
typedef struct view_state_typ {
    int pos_x, pos_y, pos_z;
    int ang_x, ang_y;
    int speed;
    int autopilot_on;
    int autopilot_timer;
} view_state, *view_state_ptr;

void Read_View_State(view_state* state);

// The program's own entry (the process entry belongs to the host): argument
// 0 and the program's arguments, the map names. Returns the exit status:
// 0, or 1 when the maps cannot be flown (one line on standard error says why).
int Program_Main(int argc, char* argv[]);

void Game_Init(void);
void Game_Main(void);
void Game_Shutdown(void);

// Puts every piece of program state back to its value at load, so that a
// host or a test can run the program again in the same process.
void Program_Reset_State(void);

#endif
