// The settings file as a window run takes it: what it gives opens the
// window, the command line wins and is not written back, what the user
// changes in the window is; and the first start's hint over the picture.
#include "xvfb_harness.h"

namespace {

using namespace window_harness;

class WindowSettingsOnXvfb : public WindowOnXvfb {
protected:
    std::string geometry(const std::string& window) {
        return run({"xdotool", "getwindowgeometry", window}, x_env(), dir_.path()).out;
    }
    // Waits, at most half a minute, until the window is `size` ("700x500").
    bool becomes(const std::string& window, const std::string& size) {
        for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
            if (geometry(window).find("Geometry: " + size) != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    void write_settings(const std::string& text) {
        fs::create_directories(settings_file().parent_path());
        testing_support::write_text(settings_file(), text);
    }
};

TEST_F(WindowSettingsOnXvfb, TheFileOpensTheWindowTheCommandLineWinsAndChangesAreKept) {
    write_settings("# mine\nfuture key = 1\nscale = 1\naspect = square\nhint shown = yes\n");
    std::string window;
    // --scale 2 wins over the file's 1; the file's square pixels count.
    const auto flyover = start_window({"--scale", "2"}, "out", "flyover.err", window);
    ASSERT_TRUE(flyover);
    EXPECT_TRUE(becomes(window, "640x400")) << geometry(window);
    EXPECT_TRUE(says(settings_file().string() + ":2: no such setting \"future key\" (the line is kept)\n"));
    // A resize, then F11: both the user's, both kept.
    ASSERT_TRUE(x({"windowsize", window, "700", "500"}));
    ASSERT_TRUE(becomes(window, "700x500")) << geometry(window);
    press(window, "F11");
    press(window, "Escape");
    ASSERT_EQ(flyover->wait(60s), 0) << read_file(dir_ / "flyover.err");
    // The scale the size replaces goes; the rest stays as the user wrote it.
    EXPECT_EQ(read_file(settings_file()),
              "# mine\nfuture key = 1\naspect = square\nhint shown = yes\nwindow size = 700x500\nfullscreen = yes\n");
}

TEST_F(WindowSettingsOnXvfb, AFirstStartShowsTheHintAtTheTopUntilF1) {
    write_settings("# no hint shown yet\n");
    std::string window, why;
    const auto flyover = start_window({"--scale", "2"}, "out", "flyover.err", window);
    ASSERT_TRUE(flyover);
    press(window, "p");  // the pause holds the hint too
    ASSERT_TRUE(wait_until_still(window));
    const auto hinted = capture(window, why);
    ASSERT_TRUE(hinted) << why;
    press(window, "F1");  // the keys, and the hint's end
    press(window, "F1");
    ASSERT_TRUE(wait_until_still(window));
    const auto plain = capture(window, why);
    ASSERT_TRUE(plain) << why;
    int first = -1, last = -1;
    for (int y = 0; y < plain->height; ++y)
        for (int x = 0; x < plain->width; ++x)
            if (hinted->at(x, y) != plain->at(x, y)) {
                if (first < 0) first = y;
                last = y;
            }
    ASSERT_GE(first, 0) << "no hint (or it was gone before the capture)";
    EXPECT_LT(last, plain->height / 4) << "the hint is at the top";
    press(window, "Escape");
    ASSERT_EQ(flyover->wait(60s), 0) << read_file(dir_ / "flyover.err");
    EXPECT_EQ(read_file(settings_file()), "# no hint shown yet\nhint shown = yes\n");
}

}  // namespace
