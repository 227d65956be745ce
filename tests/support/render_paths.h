// Tests that run once per renderer walk: every walk, a test name for each,
// and a fixture that forces the walk for the test (or skips it, naming what
// the processor lacks) and gives back the processor's own choice afterwards.
#ifndef FLYOVER_TESTS_SUPPORT_RENDER_PATHS_H
#define FLYOVER_TESTS_SUPPORT_RENDER_PATHS_H

#include <gtest/gtest.h>

#include <string>

#include "program/render/render.h"
#include "program/render_wide/wide.h"

namespace testing_support {

inline constexpr int kRenderPaths[] = {RENDER_PATH_PLAIN,  RENDER_PATH_SSE4, RENDER_PATH_AVX2,
                                       RENDER_PATH_AVX512, RENDER_PATH_NEON, RENDER_PATH_WASM};

// "AVX512" for the AVX-512 walk, "WASMSIMD" for WASM SIMD: a name a test's
// name may hold.
inline std::string render_path_test_name(int path) {
    std::string name = Render_Path_Name(path);
    std::erase_if(name, [](char c) { return c == '-' || c == ' '; });
    return name;
}

class ForcedRenderPath {
protected:
    void Use(int path) {
        Build_Tables();
        chosen_ = Render_Path();
        const std::string missing = Render_Path_Missing(path);
        if (!missing.empty())
            GTEST_SKIP() << "the " << Render_Path_Name(path) << " walk needs " << missing
                         << ", which this processor lacks";
        ASSERT_TRUE(Render_Use_Path(path));
    }
    ~ForcedRenderPath() { Render_Use_Path(chosen_); }

private:
    int chosen_ = RENDER_PATH_PLAIN;
};

}  // namespace testing_support

#endif
