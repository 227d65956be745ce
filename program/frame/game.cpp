// The program's spine: entry, start-up, the frame loop and shutdown.
#include "program/frame/game.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "program/frame/errors.h"
#include "program/base/services.h"
#include "program/frame/stages.h"
#include "program/maps/bitmap.h"
#include "program/maps/builtin.h"
#include "program/render/render.h"
#include "program/render_wide/wide.h"

// The frame loop in Program_Main runs while this is nonzero. Game_Main clears it when Esc is held.
int game_state = 1;
int command_parms = 0;
char** command_line = nullptr;
// Owned here: Game_Init allocates it and Game_Shutdown deletes it. Null after start-up means the
// allocation failed, which Ready_To_Fly reports.
UCHAR* double_buffer = nullptr;
// This and the next pointer borrow the pixel arrays of the two records below. The records own the
// arrays, so nothing is deleted through these.
UCHAR* height_map_ptr = nullptr;
UCHAR* color_map_ptr = nullptr;
bitmap_file height_bmp_file;
bitmap_file color_bmp_file;
const char* height_file_name = nullptr;
const char* color_file_name = nullptr;

// Where and how every flight starts: the values at load, and again after
// Program_Reset_State.
enum {
    START_POS_X = 256,
    START_POS_Y = 256,
    START_POS_Z = 700,
    START_ANG_X = 80,
    START_ANG_Y = 480,
    START_SPEED = 8,
    START_AUTOPILOT_ON = 1,
    START_AUTOPILOT_TIMER = 50,
    START_AUTOPILOT_TURN = 0
};

int view_pos_x = START_POS_X;
int view_pos_y = START_POS_Y;
int view_pos_z = START_POS_Z;
int view_ang_x = START_ANG_X;
int view_ang_y = START_ANG_Y;

int speed = START_SPEED;
int autopilot_on = START_AUTOPILOT_ON;
int autopilot_timer = START_AUTOPILOT_TIMER;
int autopilot_turn = START_AUTOPILOT_TURN;

// A writable array rather than a literal, because Open_Error capitalises the name in place.
static char error_file_name[] = "errors.txt";
static char default_height_name[] = "heightd2.bmp";
static char default_color_name[] = "heightc2.bmp";

// One byte per pixel: 320 * 200 = 64000 bytes, cleared and copied whole in every drawn frame.
enum { FRAME_BYTES = 320 * 200 };

// Pointers are nulled without being freed, so a run must have gone through Game_Shutdown first, or
// its frame buffer and pixel arrays leak.
void Program_Reset_State(void) {
    game_state = 1;
    command_parms = 0;
    command_line = nullptr;
    double_buffer = nullptr;
    height_map_ptr = nullptr;
    color_map_ptr = nullptr;
    std::memset(&height_bmp_file, 0, sizeof height_bmp_file);
    std::memset(&color_bmp_file, 0, sizeof color_bmp_file);
    height_file_name = nullptr;
    color_file_name = nullptr;
    view_pos_x = START_POS_X;
    view_pos_y = START_POS_Y;
    view_pos_z = START_POS_Z;
    view_ang_x = START_ANG_X;
    view_ang_y = START_ANG_Y;
    speed = START_SPEED;
    autopilot_on = START_AUTOPILOT_ON;
    autopilot_timer = START_AUTOPILOT_TIMER;
    autopilot_turn = START_AUTOPILOT_TURN;
    rand_state = START_RAND_STATE;
    // Undoes the capitals Open_Error left. The text has the same length as the initialiser, so it
    // fits the array.
    std::strcpy(error_file_name, "errors.txt");
}

void Read_View_State(view_state* state) {
    state->pos_x = view_pos_x;
    state->pos_y = view_pos_y;
    state->pos_z = view_pos_z;
    state->ang_x = view_ang_x;
    state->ang_y = view_ang_y;
    state->speed = speed;
    state->autopilot_on = autopilot_on;
    state->autopilot_timer = autopilot_timer;
}

// Returns no status. A map that failed to load or a failed allocation leaves a null buffer behind,
// and Ready_To_Fly looks for that before the first frame.
void Game_Init(void) {
    Open_Error(error_file_name);
    Set_Graphics_Mode(0x13);

    // The count includes argument 0, so 3 means both map names were given. A single name is
    // ignored and the defaults are used.
    if (command_parms >= 3) {
        Write_Error("\nloading bitmaps");
        height_file_name = command_line[1];
        color_file_name = command_line[2];
    } else {
        height_file_name = default_height_name;
        color_file_name = default_color_name;
    }
    Load_Bitmap_File(&height_bmp_file, height_file_name);
    Load_Bitmap_File(&color_bmp_file, color_file_name);
    if (command_parms < 3 && Builtin_Maps_Wanted(height_file_name, color_file_name)) {
        // No map files here: fly over the built-in terrain instead.
        Unload_Bitmap_File(&height_bmp_file);
        // Both records are emptied even when only one default file was missing: Load_Builtin_Maps
        // assigns new arrays to both, and an array still held would leak.
        Unload_Bitmap_File(&color_bmp_file);
        Load_Builtin_Maps(&height_bmp_file, &color_bmp_file);
    }

    Write_Error("\nsetting palette");
    // The palette set is the colour map's; the height map's own palette is not used here.
    Load_Pal_RGB(color_bmp_file.palette, 256);

    // Taken only now, since the fallback above may have replaced both arrays.
    color_map_ptr = color_bmp_file.buffer;
    height_map_ptr = height_bmp_file.buffer;

    Write_Error("\nallocating buffer");
    double_buffer = new (std::nothrow) UCHAR[FRAME_BYTES];

    Write_Error("\nbuilding tabless");
    Build_Tables();

    Write_Error("\ninstalling keyboard");
    Keyboard_Install_Driver();
}

void Game_Main(void) {
    const int frame_start_time = Timer_Query();

    // Leaves before anything is drawn, so the last complete frame stays up until shutdown.
    if (keyboard_state[KEY_ESC].load(std::memory_order_relaxed)) {
        game_state = 0;
        return;
    }

    std::memset(double_buffer, 0, FRAME_BYTES);

    // Controls come first so that a key can switch the autopilot off before its stage runs.
    // Movement comes last so that the position is back in range (0 to 511 on both map axes) when
    // the view is rendered.
    Controls_Stage();
    Autopilot_Stage();
    Movement_Stage();

    Render_View(view_pos_x, view_pos_y, view_pos_z, view_ang_x, view_ang_y, double_buffer);

    std::memcpy(video_buffer, double_buffer, FRAME_BYTES);

    // Until the count moves on. A negative difference is the count starting
    // again at midnight: that ends the wait too.
    while (static_cast<int>(static_cast<unsigned>(Timer_Query()) - static_cast<unsigned>(frame_start_time)) == 0) {
    }
}

// Also runs after a start-up that failed part way: deleting null does nothing, and unloading skips
// a record without an array.
void Game_Shutdown(void) {
    delete[] double_buffer;
    double_buffer = nullptr;
    Unload_Bitmap_File(&color_bmp_file);
    Unload_Bitmap_File(&height_bmp_file);
    Set_Graphics_Mode(3);
    Keyboard_Remove_Driver();
    Close_Error();
}

// Whether the frames can run: both maps loaded at 512 x 512 and a frame to
// draw into. Otherwise the reason, naming the file.
static int Ready_To_Fly(char* problem, std::size_t size) {
    const bitmap_file* records[2] = {&height_bmp_file, &color_bmp_file};
    const char* names[2] = {height_file_name, color_file_name};
    // An empty name would leave the message with nothing to point at.
    const char* empty_names[2] = {"\"\" (the height map's name)", "\"\" (the colour map's name)"};
    char reason[400];
    for (int i = 0; i < 2; i++) {
        const char* shown = names[i][0] ? names[i] : empty_names[i];
        // The height map is examined first, so when both maps are bad only its problem is
        // reported.
        if (!records[i]->buffer) {
            // The reason the one load met: the file is not opened again.
            std::snprintf(problem, size, "%s: %s", shown, Bitmap_Record_Failure(records[i]));
            return 0;
        }
        if (!Bitmap_Is_Map(records[i], reason, sizeof reason)) {
            std::snprintf(problem, size, "%s: %s", shown, reason);
            return 0;
        }
    }
    if (!double_buffer) {
        std::snprintf(problem, size, "out of memory for the frame buffer");
        return 0;
    }
    return 1;
}

int Program_Main(int argc, char* argv[]) {
    command_line = argv;
    command_parms = argc;

    Game_Init();

    char problem[900];
    if (!Ready_To_Fly(problem, sizeof problem)) {
        // Shutdown comes before the message, so that the line is printed after the graphics mode
        // has been left. The text was copied into problem, so it does not depend on the released
        // records.
        Game_Shutdown();
        std::fprintf(stderr, "flyover: %s\n", problem);
        return 1;
    }

    while (game_state) Game_Main();

    Game_Shutdown();
    return 0;
}
