// The real flyover window on an X server of its own (Xvfb), driven by real
// key events (xdotool), seen through a capture of the window (xwd), and
// checked against its trace and a headless replay of its recorded keys.
#include "xvfb_harness.h"

namespace {

using namespace window_harness;

struct Variant {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> launcher;  // flyover runs under this command
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

class WindowEndToEnd : public WindowOnXvfb, public ::testing::WithParamInterface<Variant> {};

TEST_P(WindowEndToEnd, HeldLeftTurnsTheViewAndTheWindowShowsThePresentedFrame) {
    const auto& launcher = GetParam().launcher;
    if (!launcher.empty()) {
        std::vector<std::string> probe = launcher;
        probe.push_back("true");
        if (run(probe, {}, dir_.path()).status == 125)
            GTEST_SKIP() << launcher.front() << " cannot make a mount namespace here (needs root or user namespaces)";
    }
    std::string window, why;
    const auto flyover = start_flyover(GetParam().env, window, {}, launcher);
    ASSERT_TRUE(flyover);
    x({"mousemove", "--window", window, "320", "240"});
    focus(window);

    // Real key events: Left held, then the space bar to stop, so the view
    // stays put; a capture once the window shows the picture at rest, a
    // screenshot with F12, and Escape. (The trace is written in blocks, so
    // the test cannot follow the frames as they come.)
    ASSERT_TRUE(x({"keydown", "Left"}));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(x({"keyup", "Left"}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(x({"keydown", "space"}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(x({"keyup", "space"}));
    ASSERT_TRUE(wait_until_still(window)) << "the picture never came to rest";
    const auto shown = capture(window, why);
    ASSERT_TRUE(shown) << why;
    ASSERT_TRUE(x({"key", "F12"}));
    const auto screenshot = dir_ / "flyover-0001.png";
    for (auto until = Clock::now() + 20s; Clock::now() < until && !fs::exists(screenshot);)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(x({"keydown", "Escape"}));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(x({"keyup", "Escape"}));
    const auto status = flyover->wait(60s);
    ASSERT_TRUE(status) << "flyover did not end after Escape";
    const std::string errors = read_file(dir_ / "flyover.err");
    ASSERT_EQ(*status, 0) << errors;
    EXPECT_NE(errors.find("flyover: saved flyover-0001.png\n"), std::string::npos) << errors;

    // The trace: the autopilot flew, Left turned 26 a frame and took over,
    // the space bar stopped the flight.
    const auto trace = read_trace(dir_ / "trace.txt");
    ASSERT_GT(trace.size(), 20u);
    for (std::size_t i = 0; i < trace.size(); ++i) ASSERT_EQ(trace[i].frame, long(i + 1));
    std::size_t off = 0;
    while (off < trace.size() && trace[off].autopilot == 1) ++off;
    ASSERT_GT(off, 0u) << "the run did not start under the autopilot";
    ASSERT_LT(off, trace.size()) << "Left never reached the program";
    std::size_t turning = 0;
    for (std::size_t i = off; i < trace.size() && trace[i].heading == (trace[i - 1].heading + 26) % 1920; ++i)
        ++turning;
    EXPECT_GE(turning, 10u) << "Left held for 1.5 s";
    for (std::size_t i = off; i < trace.size(); ++i) {
        EXPECT_EQ(trace[i].autopilot, 0) << "frame " << trace[i].frame;
        if (i >= off + turning) {
            EXPECT_EQ(trace[i].heading, trace[off + turning - 1].heading);
        }
    }
    std::size_t stopped = off;
    while (stopped < trace.size() && trace[stopped].speed != 0) ++stopped;
    ASSERT_LT(stopped, trace.size()) << "the space bar never reached the program";
    for (std::size_t i = stopped + 1; i < trace.size(); ++i) ASSERT_EQ(trace[i].crc, trace[stopped].crc);

    // The recorded keys replay headless to the same trace, and give the
    // picture that the window showed.
    const std::string keys = read_file(dir_ / "keys.txt");
    EXPECT_NE(keys.find("0xe0 +left"), std::string::npos) << keys;
    EXPECT_NE(keys.find("+esc"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("0x58"), std::string::npos) << "F12 is the host's: " << keys;
    // The keyboard's own repeat while Left was held: the first after half a
    // second (9 ticks), then about 11 a second. Counted in frames, which a
    // loaded machine draws fewer of than one a tick, so the first gap is
    // only held to be longer than a repeat's one or two; typematic's own tests
    // hold the ticks.
    std::vector<std::uint64_t> left_makes;
    for (const auto& f : host::parse_key_script(keys).script.frames)
        for (std::size_t i = 0; i + 1 < f.bytes.size(); ++i)
            if (f.bytes[i] == 0xE0 && f.bytes[i + 1] == 0x4B) left_makes.push_back(f.frame);
    ASSERT_GE(left_makes.size(), 6u) << keys;
    EXPECT_LE(left_makes.size(), 20u) << keys;
    EXPECT_GE(left_makes[1] - left_makes[0], 3u) << keys;
    EXPECT_LE(left_makes[1] - left_makes[0], 12u) << keys;
    expect_replay_gives_the_trace(std::to_string(trace.back().frame) + ":last.png");

    const auto frame = read_png(dir_ / "last.png");
    ASSERT_TRUE(frame);
    ASSERT_EQ(shown->width, 640);
    ASSERT_EQ(shown->height, 480);
    const host::Rect box = host::letterbox(host::Aspect::crt, {shown->width, shown->height});
    std::set<Rgb> colours;
    int compared = 0;
    for (int sy = 1; sy < 199; sy += 3) {
        for (int sx = 1; sx < 319; sx += 3) {
            const Rgb here = frame->at(sx, sy);
            bool uniform = true;  // then no filtering can change its middle
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) uniform &= frame->at(sx + dx, sy + dy) == here;
            if (!uniform) continue;
            const int wx = box.x + int((sx + 0.5) * box.width / 320);
            const int wy = box.y + int((sy + 0.5) * box.height / 200);
            const Rgb seen = shown->at(wx, wy);
            ++compared;
            colours.insert(here);
            ASSERT_TRUE(std::abs(seen.r - here.r) <= 2 && std::abs(seen.g - here.g) <= 2 &&
                        std::abs(seen.b - here.b) <= 2)
                << "picture pixel " << sx << "," << sy << " is " << here.r << "," << here.g << "," << here.b
                << " but the window shows " << seen.r << "," << seen.g << "," << seen.b << " at " << wx << "," << wy;
        }
    }
    EXPECT_GT(compared, 500);
    EXPECT_GT(colours.size(), 5u);

    // F12 saved the picture shown, as the frame presented it.
    const auto saved = read_png(screenshot);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->pixels == frame->pixels);
}

// Closing the window, SIGINT and SIGTERM end the run as Escape does.
TEST_F(WindowOnXvfb, ClosingTheWindowOrASignalEndsTheRunInOrder) {
    enum class Stop { close, interrupt, terminate };
    for (const Stop stop : {Stop::close, Stop::interrupt, Stop::terminate}) {
        SCOPED_TRACE(stop == Stop::close ? "close" : stop == Stop::interrupt ? "SIGINT" : "SIGTERM");
        // A key script too: the recording holds its bytes with the typed ones.
        const std::string script = "1 +a\n2 -a\n";
        testing_support::write_file(dir_ / "script.txt", std::vector<std::uint8_t>(script.begin(), script.end()));
        std::string window;
        const auto flyover = start_flyover({}, window, {"--keys", "script.txt"});
        ASSERT_TRUE(flyover);
        if (stop == Stop::close) {
            // The fullscreen keys first: the host's, so the program never sees them.
            x({"mousemove", "--window", window, "320", "240"});
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(x({"key", "F11"}));
                ASSERT_TRUE(x({"keydown", "Alt_L"}));
                ASSERT_TRUE(x({"key", "Return"}));
                ASSERT_TRUE(x({"keyup", "Alt_L"}));
            }
            std::this_thread::sleep_for(500ms);
        }
        if (stop == Stop::close) ASSERT_TRUE(close_window(xvfb_->display(), window));
        else flyover->signal(stop == Stop::interrupt ? SIGINT : SIGTERM);
        const auto status = flyover->wait(60s);
        ASSERT_TRUE(status) << "flyover went on";
        EXPECT_EQ(*status, 0) << read_file(dir_ / "flyover.err");
        EXPECT_EQ(read_file(dir_ / "flyover.err"), "");
        const std::string log = read_file(dir_ / "ERRORS.TXT");
        EXPECT_TRUE(log.ends_with("\ninstalling keyboard\nError Message System Closed.\n")) << log;
        const std::string keys = read_file(dir_ / "keys.txt");
        const auto recorded = host::parse_key_script(keys);
        ASSERT_FALSE(recorded.error) << keys;
        ASSERT_FALSE(recorded.script.frames.empty());
        const auto& last_keys = recorded.script.frames.back();
        EXPECT_NE(std::find(last_keys.bytes.begin(), last_keys.bytes.end(), 0x01), last_keys.bytes.end()) << keys;
        const auto bytes_of = [&](std::uint64_t frame) {
            for (const auto& f : recorded.script.frames)
                if (f.frame == frame) return f.bytes;
            return std::vector<std::uint8_t>{};
        };
        EXPECT_EQ(bytes_of(1), (std::vector<std::uint8_t>{0x1E})) << keys;
        const auto second = bytes_of(2);  // a stop in frame 1's wait comes first
        EXPECT_EQ(second.empty() ? 0 : second.back(), 0x9E) << keys;
        if (stop == Stop::close) {
            // Neither F11 nor Alt+Enter, its Alt included, reaches the program.
            for (const char* host_key : {"0x57", "0xd7", "0x1c", "0x9c", "0x38", "0xb8"})
                EXPECT_EQ(keys.find(host_key), std::string::npos) << host_key << " in " << keys;
        }
        EXPECT_FALSE(read_trace(dir_ / "trace.txt").empty());
        expect_replay_gives_the_trace();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, WindowEndToEnd,
    ::testing::Values(Variant{"automatic", {}, {}},
                      Variant{"renderer", {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"}, {}},
                      // The X server has GLX, flyover's side no GL driver: SDL's GL
                      // probe fails with an X error, which must not end the run.
                      Variant{"no_gl_driver", {}, {FLYOVER_WITHOUT_GL}}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// A recorded flight is longer than the headless default of 100 frames:
// without --frames, a headless replay plays the whole script.
TEST(HeadlessReplay, RunsToTheKeyScriptsLastFrame) {
    TempDir dir;
    write_maps(dir.path());
    const std::string script = "150 0xe0 +left\n";
    testing_support::write_file(dir / "keys.txt", std::vector<std::uint8_t>(script.begin(), script.end()));
    const Ran ran =
        run({flyover_binary(), "--headless", "--keys", "keys.txt", "--trace", "trace.txt", "height.bmp", "color.bmp"},
            {}, dir.path());
    ASSERT_EQ(ran.status, 0) << read_file(dir / "command.err");
    const auto trace = read_trace(dir / "trace.txt");
    ASSERT_EQ(trace.size(), 150u);
    EXPECT_EQ(trace[149].heading, (trace[148].heading + 26) % 1920);
    EXPECT_EQ(trace[149].autopilot, 0);

    const Ran short_run =
        run({flyover_binary(), "--headless", "--trace", "trace.txt", "height.bmp", "color.bmp"}, {}, dir.path());
    ASSERT_EQ(short_run.status, 0);
    EXPECT_EQ(read_trace(dir / "trace.txt").size(), 100u);
}

// The recording's file is checked before anything runs.
TEST(WindowOptions, AKeyRecordingThatCannotBeWrittenStopsTheRunAtOnce) {
    TempDir dir;
    const auto path = (dir / "no" / "keys.txt").string();
    const Ran ran = run({flyover_binary(), "--record-keys", path}, {}, dir.path());
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(read_file(dir / "command.err"), "flyover: " + path + ": cannot write: No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "ERRORS.TXT"));
}

// Without a display the window cannot open: one line, and status 1.
TEST(WindowWithoutDisplay, SaysSoInOneLine) {
    TempDir dir;
    std::vector<std::string> env = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"};
    env.insert(env.end(), kLeakCheckEnv.begin(), kLeakCheckEnv.end());
    const Ran ran = run({flyover_binary()}, env, dir.path());
    EXPECT_EQ(ran.status, 1);
    const std::string error = read_file(dir / "command.err");
    EXPECT_TRUE(error.starts_with("flyover: cannot open a window: ")) << error;
    EXPECT_TRUE(error.ends_with("; use --headless to run without one\n")) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_FALSE(fs::exists(dir / "ERRORS.TXT"));  // the program never started
}

}  // namespace
