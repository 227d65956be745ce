// The smooth view in the real window (Xvfb): F2 switches it on and off
// without touching the flight, it draws at the window's own size in
// pixels and follows a resize, and a pause holds it. What it presented is
// read from the window's pacing log (FLYOVER_PACING_LOG).
#include "xvfb_harness.h"

namespace {

using namespace window_harness;

struct Present {
    long long at = 0;
    host::Size size;
};

// The pacing log: each smooth picture presented, when and at what size,
// and when each program frame was presented.
struct PacingLog {
    std::vector<Present> presents;
    std::vector<long long> frames;
};

PacingLog read_log(const fs::path& log) {
    std::istringstream in(read_file(log));
    PacingLog read;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        long long at = 0, refresh = 0, drawing = 0, handing_over = 0, presenting = 0;
        Present p;
        if (!(fields >> kind >> at)) continue;
        if (kind == "frame") read.frames.push_back(at);
        if (kind == "present" &&
            fields >> refresh >> drawing >> handing_over >> presenting >> p.size.width >> p.size.height) {
            p.at = at;
            read.presents.push_back(p);
        }
    }
    return read;
}

bool lit(const Image& image, int x, int y) { return image.at(x, y) != Rgb{}; }

// The picture reaches the window's left and right edges along its bottom
// row: the terrain there, where the exact view's letterbox is black at a
// window wider than 4:3 and below the picture at one taller. (The test
// maps' only black is the sky.)
bool fills(const Image& image) {
    const int y = image.height - 2;
    return lit(image, 1, y) && lit(image, image.width / 2, y) && lit(image, image.width - 2, y);
}

class SmoothViewInTheWindow : public WindowOnXvfb {
protected:
    fs::path log() const { return dir_ / "pacing.txt"; }
    std::vector<std::string> log_env() const { return {"FLYOVER_PACING_LOG=" + log().string()}; }

    // Waits, at most half a minute, for a capture of `size` that `wanted` holds for.
    template <typename Wanted>
    std::optional<Image> wait_for(const std::string& window, host::Size size, Wanted wanted) {
        std::string why;
        for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
            auto image = capture(window, why);
            if (image && image->width == size.width && image->height == size.height && wanted(*image)) return image;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    void escape(Process& flyover) {
        ASSERT_TRUE(x({"keydown", "Escape"}));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(x({"keyup", "Escape"}));
        const auto status = flyover.wait(60s);
        ASSERT_TRUE(status) << "flyover did not end after Escape";
        ASSERT_EQ(*status, 0) << read_file(dir_ / "flyover.err");
    }
};

TEST_F(SmoothViewInTheWindow, F2SwitchesAtTheWindowsSizeAndBackWithTheFlightUnchanged) {
    std::string window;
    const auto flyover = start_flyover(log_env(), window);
    ASSERT_TRUE(flyover);

    // A 16:9 window: the exact view letterboxes it, the smooth view fills it.
    ASSERT_TRUE(x({"windowsize", window, "800", "450"}));
    ASSERT_TRUE(wait_for(window, {800, 450}, [](const Image& i) { return lit(i, 400, 440) && !lit(i, 1, 440); }))
        << "the exact view letterboxed";
    press(window, "F2");
    ASSERT_TRUE(says("flyover: smooth view"));
    ASSERT_TRUE(wait_for(window, {800, 450}, fills)) << "the smooth view fills the window";

    // Taller than 4:3 while the smooth view is on: drawn at the new size.
    ASSERT_TRUE(x({"windowsize", window, "560", "600"}));
    ASSERT_TRUE(wait_for(window, {560, 600}, fills)) << "the smooth view fills the resized window";
    wait_frames(5);
    press(window, "F2");
    ASSERT_TRUE(says("flyover: exact view"));
    ASSERT_TRUE(wait_for(window, {560, 600}, [](const Image& i) { return !lit(i, 280, 598) && lit(i, 280, 500); }))
        << "the exact view letterboxed again";
    escape(*flyover);

    // F2 is the window's: the program never saw it, and the flight is the
    // one its keys give headless.
    const std::string keys = read_file(dir_ / "keys.txt");
    EXPECT_EQ(keys.find("0x3c"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("0xbc"), std::string::npos) << keys;
    expect_replay_gives_the_trace();

    // The smooth pictures had the window's size in pixels, the new one
    // from the resize on.
    const auto presents = read_log(log()).presents;
    ASSERT_FALSE(presents.empty()) << read_file(log()).substr(0, 400);
    EXPECT_EQ(presents.front().size, (host::Size{800, 450}));
    EXPECT_EQ(presents.back().size, (host::Size{560, 600}));
    const host::Size wide_size{800, 450}, tall_size{560, 600};
    for (std::size_t i = 1; i < presents.size(); ++i) {
        const bool wide = presents[i].size == wide_size, tall = presents[i].size == tall_size;
        ASSERT_TRUE(wide || tall) << presents[i].size.width << "x" << presents[i].size.height;
        ASSERT_FALSE(wide && presents[i - 1].size == tall_size) << "back to the old size";
    }
}

TEST_F(SmoothViewInTheWindow, ViewSmoothStartsInItAndAPauseHoldsThePicture) {
    // SDL's software renderer: the smooth view through a streaming texture.
    std::vector<std::string> env = log_env();
    env.insert(env.end(), {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"});
    std::string window;
    const auto flyover = start_flyover(env, window, {"--view", "smooth"});
    ASSERT_TRUE(flyover);
    ASSERT_TRUE(wait_for(window, {640, 480}, fills));
    ASSERT_TRUE(x({"windowsize", window, "900", "400"}));
    ASSERT_TRUE(wait_for(window, {900, 400}, fills)) << "the smooth view fills the resized window";

    // F12 saves what the window shows: the smooth view at its size.
    press(window, "F12");
    const auto screenshot = dir_ / "flyover-0001.png";
    for (auto until = Clock::now() + 20s; Clock::now() < until && !fs::exists(screenshot);)
        std::this_thread::sleep_for(50ms);
    const auto saved = read_png(screenshot);
    ASSERT_TRUE(saved) << read_file(dir_ / "flyover.err");
    EXPECT_EQ(saved->width, 900);
    EXPECT_EQ(saved->height, 400);
    EXPECT_TRUE(fills(*saved)) << "the picture saved is the smooth view's";

    wait_frames(5);
    press(window, "p");
    std::this_thread::sleep_for(2s);
    press(window, "p");
    wait_frames(5);
    escape(*flyover);
    expect_replay_gives_the_trace();

    // The first picture shown was the smooth view's; while paused no frame
    // ran and no new picture was drawn (but the pause's own panel, on and off).
    const auto [presents, frames] = read_log(log());
    ASSERT_GT(presents.size(), 10u);
    ASSERT_GT(frames.size(), 10u);
    EXPECT_EQ(presents.front().size, (host::Size{640, 480}));
    EXPECT_LT(presents.front().at, frames[2]) << "the smooth view was on from the start";
    long long longest = 0, at = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i] - frames[i - 1] > longest) {
            longest = frames[i] - frames[i - 1];
            at = frames[i - 1];
        }
    }
    ASSERT_GT(longest, 1'500'000'000) << "no pause in the frames";
    const auto during = std::count_if(presents.begin(), presents.end(), [&](const Present& p) {
        return p.at > at + 100'000'000 && p.at < at + longest - 100'000'000;
    });
    EXPECT_LE(during, 2) << "pictures drawn while paused";
}

}  // namespace
