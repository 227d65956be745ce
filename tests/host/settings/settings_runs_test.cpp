// Which runs read the settings file: a headless run never reads nor writes
// it; a window reads it before it opens, and says each bad line once.
#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

constexpr const char* kBadSettings = "# mine\nscale = 99\nfullscreen = yes\n";

TEST(SettingsRuns, AHeadlessRunNeverReadsNorWritesTheSettings) {
    testing_support::TempDir dir;
    const fs::path config = dir.path() / "config";
    fs::create_directories(config / "flyover");
    testing_support::write_text(config / "flyover" / "settings", kBadSettings);
    const auto run = testing_support::run({testing_support::flyover_binary(), "--headless", "--frames", "2"},
                                          dir.path(), {"XDG_CONFIG_HOME=" + config.string()});
    EXPECT_EQ(run.status, 0) << run.output();
    EXPECT_EQ(run.output().find("settings"), std::string::npos) << run.output();
    EXPECT_EQ(read_file(config / "flyover" / "settings"), kBadSettings);

    // Nor makes one where there is none.
    const fs::path empty = dir.path() / "empty";
    const auto fresh = testing_support::run({testing_support::flyover_binary(), "--headless", "--frames", "2"},
                                            dir.path(), {"XDG_CONFIG_HOME=" + empty.string()});
    EXPECT_EQ(fresh.status, 0) << fresh.output();
    EXPECT_FALSE(fs::exists(empty));
}

// Without a display the window cannot open: the bad line is said once,
// naming the file and the line, and the file stays as it was.
TEST(SettingsRuns, AWindowSaysABadLineOnceAndWritesNothingWhenItCannotOpen) {
    testing_support::TempDir dir;
    const fs::path config = dir.path() / "config";
    fs::create_directories(config / "flyover");
    const fs::path file = config / "flyover" / "settings";
    testing_support::write_text(file, kBadSettings);
    const auto run = testing_support::run(
        {testing_support::flyover_binary(), "--frames", "2"}, dir.path(),
        {"XDG_CONFIG_HOME=" + config.string(), "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(run.status, 1) << run.output();
    const std::string line = "flyover: " + file.string() + ":2: scale = 99: expected a whole number from 1 to 32\n";
    EXPECT_TRUE(run.err.starts_with(line)) << run.err;
    EXPECT_EQ(run.err.find(line, 1), std::string::npos) << "said twice:\n" << run.err;
    EXPECT_NE(run.err.find("cannot open a window"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(file), kBadSettings);
}

}  // namespace
