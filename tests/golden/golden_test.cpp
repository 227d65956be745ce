// The golden flight: flight.keys flown over the built-in terrain must give
// flight.trace byte for byte, in every build (see flight.keys for the
// flight and for how to regenerate the trace deliberately).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

using testing_support::flyover_binary;
using testing_support::read_file;
using testing_support::where_lines_part;

TEST(GoldenFlight, TheTraceIsReproducedByteForByte) {
    const std::string keys = FLYOVER_GOLDEN_DIR "/flight.keys";
    const std::string expected = read_file(FLYOVER_GOLDEN_DIR "/flight.trace");
    ASSERT_FALSE(expected.empty()) << "no " FLYOVER_GOLDEN_DIR "/flight.trace";
    const testing_support::TempDir dir;  // no map files: the built-in terrain
    const auto ran =
        testing_support::run({flyover_binary(), "--headless", "--keys", keys, "--trace", "flight.trace"}, dir.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string parts = where_lines_part(read_file(dir / "flight.trace"), expected);
    if (!parts.empty()) ADD_FAILURE() << "the trace parts from flight.trace at " << parts;
}

}  // namespace
