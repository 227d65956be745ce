// Plain `make`, `make run` and `make install` need only the run set of scripts/setup: the
// release build configures without the test and benchmark libraries.
#include <gtest/gtest.h>

#include "../support/bmp.h"
#include "tests/support/process.h"

namespace {

using testing_support::run;

// Checks what each make target asks to have installed by reading the plan of a dry run, which
// prints the recipes instead of carrying them out. The everyday targets must mention the run set
// and not the test set. A second test configures a release build for real in a temporary
// directory.
TEST(Setup, RunningAndInstallingAskOnlyForTheRunSet) {
    // "": plain `make`.
    for (const std::string target : {"", "run", "install", "release", "deb"}) {
        std::vector<std::string> command = {"make", "-n", "-C", FLYOVER_SOURCE_DIR};
        if (!target.empty()) command.push_back(target);
        const auto plan = run(command);
        ASSERT_EQ(plan.status, 0) << plan.output();
        EXPECT_NE(plan.output().find("scripts/setup run"), std::string::npos) << target << ":\n" << plan.output();
        EXPECT_EQ(plan.output().find("scripts/setup test"), std::string::npos) << target << ":\n" << plan.output();
    }
    // The counterpart: it shows that the string ruled out above does appear when a target needs
    // it.
    const auto plan = run({"make", "-n", "-C", FLYOVER_SOURCE_DIR, "test"});
    EXPECT_NE(plan.output().find("scripts/setup test"), std::string::npos) << plan.output();
}

TEST(Setup, TheReleaseBuildConfiguresWithoutGoogleTestOrBenchmark) {
    testing_support::TempDir dir;
    // CMake's disable switches make find_package report both libraries as not found even on a
    // machine that has them.
    const auto configured = run({"cmake", "-S", FLYOVER_SOURCE_DIR, "-B", (dir / "release").string(), "-G", "Ninja",
                                 "-DCMAKE_BUILD_TYPE=Release", "-DFLYOVER_TESTS=OFF",
                                 "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"});
    EXPECT_EQ(configured.status, 0) << configured.output();
}

}  // namespace
