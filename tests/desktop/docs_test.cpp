// The README's picture shows the 4:3 picture of the window, scaled up.
#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/png.h"

namespace {

TEST(ReadmePicture, IsTheFourByThreePictureScaledUp) {
    const auto [width, height] = testing_support::png_size(FLYOVER_SOURCE_DIR "/docs/flyover.png");
    EXPECT_EQ(width * 3, height * 4) << width << "x" << height;
    EXPECT_GE(width, 640);
    EXPECT_NE(testing_support::read_file(FLYOVER_SOURCE_DIR "/README.md").find("](docs/flyover.png)"),
              std::string::npos);
}

}  // namespace
