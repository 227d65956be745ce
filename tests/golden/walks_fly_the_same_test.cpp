// The golden flight flown in this process with Render_View forced to
// each of its walks (the plain one and each wide one): every walk must give
// the golden trace byte for byte, crc of every frame included. The pixel
// tests compare single frames; this is the whole program over a flight.
// A walk this processor cannot run is skipped with the features it lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/run/headless.h"
#include "tests/support/files.h"
#include "tests/support/render_paths.h"

namespace {

using testing_support::read_file;
using testing_support::render_path_test_name;
using testing_support::where_lines_part;

class WalksFlyTheSame : public testing_support::ForcedRenderPath, public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { Use(GetParam()); }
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

    const std::string parts = where_lines_part(read_file(dir / "flight.trace"), expected);
    if (!parts.empty())
        ADD_FAILURE() << "with the " << Render_Path_Name(GetParam()) << " walk the trace parts from flight.trace at "
                      << parts;
}

INSTANTIATE_TEST_SUITE_P(Walks, WalksFlyTheSame, ::testing::ValuesIn(testing_support::kRenderPaths),
                         [](const auto& info) { return render_path_test_name(info.param); });

}  // namespace
