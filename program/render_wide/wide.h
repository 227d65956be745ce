// The wide renderer walk, and the choice of walk: this project's own
// addition above the program's renderer, which has only the one-column walk
// (render/). It casts Render_Terrain's rays sixteen neighbouring columns at
// a time in vector lanes, written once over Highway and built for each
// vector unit (AVX-512, AVX2 and SSE4 on x86, NEON on ARM, WebAssembly's
// SIMD in the page's SIMD module); the processor's best one is chosen at
// the first frame.
//
// What it promises: the same pixels as the plain walk, frame for frame, on
// every processor. A frame it cannot draw exactly (one whose ray arithmetic
// could wrap) it leaves to the plain walk, which stays the fallback. The
// renderer's equivalence tests and the golden flight per walk hold it to
// that. Its per-step tables are constants, ready before any frame; the
// angle tables are the renderer's (Build_Tables).
#ifndef FLYOVER_RENDER_WIDE_WIDE_H
#define FLYOVER_RENDER_WIDE_WIDE_H

#include <cstdint>

#include "program/base/types.h"

// The walks Render_View can take.
enum {
    RENDER_PATH_PLAIN,
    RENDER_PATH_SSE4,
    RENDER_PATH_AVX2,
    RENDER_PATH_AVX512,
    RENDER_PATH_NEON,
    RENDER_PATH_WASM,
    RENDER_PATHS
};

// The walk's name ("plain", "SSE4", "AVX2", "AVX-512", "NEON", "WASM SIMD").
const char* Render_Path_Name(int path);

// What this processor lacks to run the walk: "" when it can run it, else
// e.g. "avx512f avx512bw" or "an ARM processor (NEON)".
const char* Render_Path_Missing(int path);

// The walk in use: the best this processor runs, until Render_Use_Path.
int Render_Path(void);

// Makes Render_View take the walk (for tests and benchmarks); 0 when this
// processor cannot run it (the walk in use stays).
int Render_Use_Path(int path);

// Render_Terrain's picture, drawn by the walk in use: the wide walk where
// it can draw the frame exactly, Render_Terrain itself otherwise. The one
// entry for drawing a view (the frame, the preview, tests and benchmarks).
void Render_View(int vp_x, int vp_y, int vp_z, int vp_ang_x, int vp_ang_y, UCHAR* dest_buffer);

#endif
