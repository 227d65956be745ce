// What the window draws over the picture and never into it (the notices,
// the keys, the pause), the pause itself, and the title while recording.
#include <libdeflate.h>

#include "xvfb_harness.h"

namespace {

using namespace window_harness;

class WindowOverlay : public WindowOnXvfb {
protected:
    std::string title(const std::string& window) {
        const Ran ran = run({"xdotool", "getwindowname", window}, x_env(), dir_.path());
        return ran.out.substr(0, ran.out.find('\n'));
    }
    // The window's title once `done` holds for it, or as it is after ten
    // seconds: the window sets it when it has taken the key.
    template <class Done>
    std::string title_once(const std::string& window, Done done) {
        std::string now = title(window);
        for (const auto deadline = Clock::now() + 10s; !done(now) && Clock::now() < deadline; now = title(window))
            std::this_thread::sleep_for(50ms);
        return now;
    }
    // The rows of the window where two captures differ: first and last, or none.
    static std::optional<std::pair<int, int>> differing_rows(const Image& a, const Image& b) {
        std::optional<std::pair<int, int>> rows;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (a.at(x, y) != b.at(x, y)) {
                    if (!rows) rows = {y, y};
                    rows->second = y;
                    break;
                }
        return rows;
    }
};

// Pause holds the flight: no frame comes while paused, the run goes on
// after it, and the keys replay headless to the same trace (the program
// never saw the pause, nor P).
TEST_F(WindowOverlay, PauseHoldsTheFrameCount) {
    std::string window;
    const auto flyover = start_flyover({}, window);
    ASSERT_TRUE(flyover);
    press(window, "p");
    // The title says so once the window has taken the key, and the program
    // then waits for a tick that does not come.
    ASSERT_EQ(title_once(window, [](const std::string& now) { return now == "flyover - paused"; }), "flyover - paused");
    const auto held = frames();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(frames(), held) << "frames came while paused";
    EXPECT_EQ(title(window), "flyover - paused");
    press(window, "Pause");
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && frames() <= held + 5;)
        std::this_thread::sleep_for(20ms);
    EXPECT_GT(frames(), held + 5) << "the flight did not go on";
    press(window, "Pause");
    std::this_thread::sleep_for(300ms);
    press(window, "Escape");  // goes on, and ends the run
    const auto status = flyover->wait(60s);
    ASSERT_TRUE(status) << "Escape did not end a paused run";
    ASSERT_EQ(*status, 0) << read_file(dir_ / "flyover.err");
    const std::string keys = read_file(dir_ / "keys.txt");
    EXPECT_EQ(keys.find("0x19"), std::string::npos) << "P is the window's: " << keys;
    expect_replay_gives_the_trace();
}

// F12's notice shows over the picture for a moment, in the bottom part of
// the window, and the saved picture is the program's frame as it was.
TEST_F(WindowOverlay, ANoticeShowsOnTheScreenAndNotInThePicture) {
    std::string window, why;
    const auto flyover = start_flyover({}, window);
    ASSERT_TRUE(flyover);
    press(window, "p");
    ASSERT_TRUE(wait_until_still(window));
    const auto paused = capture(window, why);
    ASSERT_TRUE(paused) << why;
    press(window, "F12");
    // Looked for while it shows, however late the window drew it.
    std::optional<std::pair<int, int>> rows;
    for (const auto deadline = Clock::now() + 1500ms; !rows && Clock::now() < deadline;) {
        const auto noticed = capture(window, why);
        ASSERT_TRUE(noticed) << why;
        rows = differing_rows(*paused, *noticed);
    }
    ASSERT_TRUE(rows) << "no notice on the screen";
    EXPECT_GT(rows->first, paused->height * 3 / 4) << "the notice is along the bottom";
    // It goes once read (3.3 s for its 22 characters).
    bool gone = false;
    for (const auto deadline = Clock::now() + 15s; !gone && Clock::now() < deadline;) {
        std::this_thread::sleep_for(250ms);
        const auto later = capture(window, why);
        ASSERT_TRUE(later) << why;
        gone = !differing_rows(*paused, *later);
    }
    EXPECT_TRUE(gone) << "the notice stayed";
    press(window, "Escape");
    ASSERT_EQ(flyover->wait(60s), 0) << read_file(dir_ / "flyover.err");

    const auto saved = testing_support::read_indexed_png(dir_ / "flyover-0001.png");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->width, 320);
    ASSERT_EQ(saved->height, 200);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08lx",
                  static_cast<unsigned long>(libdeflate_crc32(0, saved->indices.data(), saved->indices.size())));
    const auto trace = read_trace(dir_ / "trace.txt");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().crc, crc) << "the saved picture is not the frame shown";
}

// F1 shows the keys in the middle of the picture, and hides them again;
// the program never sees it.
TEST_F(WindowOverlay, F1ShowsTheKeysOverThePicture) {
    std::string window, why;
    const auto flyover = start_flyover({}, window);
    ASSERT_TRUE(flyover);
    press(window, "p");
    ASSERT_TRUE(wait_until_still(window));
    const auto paused = capture(window, why);
    ASSERT_TRUE(paused) << why;
    press(window, "F1");
    ASSERT_TRUE(wait_until_still(window));
    const auto help = capture(window, why);
    ASSERT_TRUE(help) << why;
    const auto rows = differing_rows(*paused, *help);
    ASSERT_TRUE(rows) << "no keys on the screen";
    EXPECT_LT(rows->first, help->height / 2);
    EXPECT_GT(rows->second, help->height / 2);
    press(window, "F1");
    ASSERT_TRUE(wait_until_still(window));
    const auto again = capture(window, why);
    ASSERT_TRUE(again) << why;
    EXPECT_FALSE(differing_rows(*paused, *again)) << "the keys stayed";
    press(window, "Escape");
    ASSERT_EQ(flyover->wait(60s), 0) << read_file(dir_ / "flyover.err");
    EXPECT_EQ(read_file(dir_ / "keys.txt").find("0x3b"), std::string::npos) << "F1 is the window's";
}

// While F10 records, the title says so; it is the program's name again after.
TEST_F(WindowOverlay, TheTitleShowsARecordingRuns) {
    std::string window;
    const auto flyover = start_flyover({}, window, {"--record-format", "gif"});
    ASSERT_TRUE(flyover);
    press(window, "F10");
    const std::string recording =
        title_once(window, [](const std::string& now) { return now.starts_with("flyover - recording"); });
    EXPECT_TRUE(recording.starts_with("flyover - recording flyover-0001.gif 0:0")) << recording;
    press(window, "F10");
    EXPECT_EQ(title_once(window, [](const std::string& now) { return now == "flyover"; }), "flyover");
    press(window, "Escape");
    ASSERT_EQ(flyover->wait(60s), 0) << read_file(dir_ / "flyover.err");
    EXPECT_TRUE(fs::exists(dir_ / "flyover-0001.gif"));
}

}  // namespace
