// The settings file as the window takes it: the command line wins, only
// what the user changed in the window is written back.
#include "host/window/window_settings.h"

#include <gtest/gtest.h>

#include <tuple>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using host::Settings;
using host::WindowOptions;

Settings everything() {
    Settings file;
    file.scale = 3;
    file.fullscreen = true;
    file.aspect = host::Aspect::square;
    file.view = host::View::smooth;
    file.record_format = host::RecordFormat::gif;
    file.record_scale = 2;
    file.picture_scale = 4;
    file.save_folder = "/srv/shots";
    return file;
}

// What the window takes from its options, as one value to compare.
auto chosen(const WindowOptions& o) {
    return std::tuple(o.scale, o.fullscreen, o.aspect, o.view, o.hotkey_record_format, o.hotkey_record_scale,
                      o.hotkey_picture_scale, o.pictures_dir, o.clips_dir);
}

// Options as the command line leaves them, other than everything() in each
// setting; `given`: as if it gave each (but --fullscreen, which is only ever on).
WindowOptions command_line(bool given) {
    WindowOptions options;
    options.scale = 1;
    options.hotkey_record_format = host::RecordFormat::mp4;
    options.hotkey_record_scale = 3;
    options.pictures_dir = "/p";
    options.clips_dir = "/c";
    if (given) options.given = {true, true, false, true, true, true, true, true};
    return options;
}

TEST(WindowSettings, TheFileGivesWhatTheCommandLineDoesNot) {
    WindowOptions options = command_line(false);
    host::apply_settings(options, everything());
    EXPECT_EQ(chosen(options),
              std::tuple(std::optional(3), true, host::Aspect::square, host::View::smooth, host::RecordFormat::gif, 2,
                         4, fs::path("/srv/shots"), fs::path("/srv/shots")));
}

TEST(WindowSettings, TheCommandLineWinsOverTheFile) {
    WindowOptions options = command_line(true);
    host::apply_settings(options, everything());
    WindowOptions expected = command_line(true);
    expected.fullscreen = true;  // not given
    EXPECT_EQ(chosen(options), chosen(expected));
}

TEST(WindowSettings, F10sScaleFollowsTheFormatTheFileChose) {
    Settings file;
    file.record_format = host::RecordFormat::gif;
    WindowOptions options;
    options.hotkey_record_format = host::RecordFormat::mp4;
    options.hotkey_record_scale = 3;
    host::apply_settings(options, file);
    EXPECT_EQ(options.hotkey_record_scale, 1) << "a GIF's default scale";
}

TEST(WindowSettings, AScaleWinsOverAWindowSize) {
    Settings file;
    file.window_size = host::Size{1000, 700};
    WindowOptions sized;
    host::apply_settings(sized, file);
    EXPECT_EQ(sized.window_size, (host::Size{1000, 700}));
    file.scale = 2;
    WindowOptions scaled;
    host::apply_settings(scaled, file);
    EXPECT_EQ(scaled.scale, 2);
    EXPECT_EQ(scaled.window_size, std::nullopt);
    WindowOptions given;
    given.scale = 4;
    given.given.scale = true;
    host::apply_settings(given, file);
    EXPECT_EQ(given.scale, 4);
    EXPECT_EQ(given.window_size, std::nullopt) << "--scale wins over the kept size too";
}

TEST(WindowSettings, OnlyWhatChangedInTheWindowIsWrittenBack) {
    testing_support::TempDir dir;
    const fs::path file = dir.path() / "settings";
    testing_support::write_text(file, "# mine\nscale = 2\nfullscreen = no\n");
    WindowOptions options;
    options.scale = 4;  // from the command line, and the window opened so
    options.fullscreen = true;
    host::SettingsKeeper keeper(file, options);
    keeper.opened({1280, 960});
    keeper.fullscreen(true);
    keeper.window_size({1280, 960});
    EXPECT_EQ(keeper.changes(), Settings{}) << "nothing changed in the window";
    ASSERT_EQ(keeper.save(), "");
    EXPECT_EQ(testing_support::read_file(file), "# mine\nscale = 2\nfullscreen = no\n") << "nothing written back";

    keeper.fullscreen(false);  // F11
    keeper.view(host::View::smooth);
    keeper.hint_shown();
    ASSERT_EQ(keeper.save(), "");
    EXPECT_EQ(testing_support::read_file(file),
              "# mine\nscale = 2\nfullscreen = no\nview = smooth\nhint shown = yes\n");

    keeper.window_size({700, 500});  // a resize: the size is the user's now
    ASSERT_EQ(keeper.save(), "");
    EXPECT_EQ(testing_support::read_file(file),
              "# mine\nfullscreen = no\nview = smooth\nhint shown = yes\nwindow size = 700x500\n");
}

}  // namespace
