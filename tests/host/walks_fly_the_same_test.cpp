// The golden flight flown in this process with Render_Terrain forced to
// each of its walks (the plain one and each wide one): every walk must give
// the golden trace byte for byte, crc of every frame included. The pixel
// tests compare single frames; this is the whole program over a flight.
// A walk this processor cannot run is skipped with the features it lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless.h"
#include "render/render.h"
#include "render/wide.h"
#include "tests/support/files.h"

namespace {

using testing_support::lines_of;
using testing_support::read_file;

// The walk for the test; the walk chosen for the processor again afterwards.
class WalksFlyTheSame : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        Build_Tables();
        const int path = GetParam();
        const std::string missing = Render_Path_Missing(path);
        if (!missing.empty())
            GTEST_SKIP() << "the " << Render_Path_Name(path) << " walk needs " << missing
                         << ", which this processor lacks";
        ASSERT_TRUE(Render_Use_Path(path));
    }
    void TearDown() override { Render_Use_Path(chosen_); }

private:
    int chosen_ = Render_Path();
};

TEST_P(WalksFlyTheSame, TheGoldenTraceIsReproducedByteForByte) {
    const std::string expected = read_file(FLYOVER_GOLDEN_DIR "/flight.trace");
    ASSERT_FALSE(expected.empty()) << "no " FLYOVER_GOLDEN_DIR "/flight.trace";
    const testing_support::TempDir dir;  // no map files: the built-in terrain
    const testing_support::ScopedCwd cwd(dir.path());
    host::SessionOptions options;
    options.keys_path = FLYOVER_GOLDEN_DIR "/flight.keys";
    options.trace_path = (dir / "flight.trace").string();
    ASSERT_EQ(host::run_headless(options, {}), 0);
    ASSERT_EQ(Render_Path(), GetParam()) << "the run did not keep the walk";

    const std::string trace = read_file(dir / "flight.trace");
    if (trace == expected) return;
    // Where it parts: the first line that differs.
    const auto got = lines_of(trace), want = lines_of(expected);
    std::size_t line = 0;
    while (line < got.size() && line < want.size() && got[line] == want[line]) ++line;
    ADD_FAILURE() << "with the " << Render_Path_Name(GetParam()) << " walk the trace parts from flight.trace at line "
                  << line + 1 << ":\n  expected: " << (line < want.size() ? want[line] : "(the end)")
                  << "\n  got:      " << (line < got.size() ? got[line] : "(the end)");
}

std::string path_name(const ::testing::TestParamInfo<int>& info) {
    std::string name = Render_Path_Name(info.param);
    std::erase(name, '-');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Walks, WalksFlyTheSame,
                         ::testing::Values(RENDER_PATH_PLAIN, RENDER_PATH_SSE4, RENDER_PATH_AVX2, RENDER_PATH_AVX512,
                                           RENDER_PATH_NEON),
                         path_name);

}  // namespace
