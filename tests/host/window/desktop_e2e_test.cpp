// The window as a desktop program under Xvfb: quick taps, the pointer, the
// window's recording key.
#include "tests/host/window/xvfb_harness.h"
#include "media/video/video.h"
#include "tests/media/gif_decode.h"
#ifdef FLYOVER_TEST_VIDEO
#include "tests/support/video_decode.h"
#endif

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <functional>

namespace {

using namespace window_harness;

struct DisplayCloser {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<::Display, DisplayCloser>;

// Whether the pointer shows anything: a hidden one is a blank cursor.
std::optional<bool> pointer_visible(const std::string& display_name) {
    const DisplayPtr display(XOpenDisplay(display_name.c_str()));
    if (!display) return std::nullopt;
    XFixesCursorImage* image = XFixesGetCursorImage(display.get());
    if (!image) return std::nullopt;
    bool visible = false;
    for (int i = 0; i < int(image->width) * int(image->height); ++i) visible |= (image->pixels[i] >> 24) != 0;
    XFree(image);
    return visible;
}

// Polls until the pointer's visibility is `wanted`, doing `nudge` before
// each look; false at the deadline.
bool pointer_becomes(const std::string& display_name, bool wanted, const std::function<void()>& nudge = {},
                     Clock::duration timeout = 30s) {
    for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline;) {
        if (nudge) nudge();
        if (pointer_visible(display_name) == wanted) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

struct Recorded {
    std::uint64_t frame;
    std::uint8_t byte;
};

std::vector<Recorded> recorded_bytes(const std::string& keys) {
    std::vector<Recorded> bytes;
    for (const auto& f : host::parse_key_script(keys).script.frames)
        for (const std::uint8_t b : f.bytes) bytes.push_back({f.frame, b});
    return bytes;
}

// Taps as xdotool types them: press and release a few milliseconds apart,
// mostly inside one frame's wait. Each reaches the program as one frame or
// more with the key held; Escape tapped once ends the run.
TEST_F(WindowOnXvfb, EveryQuickTapReachesTheProgram) {
    std::string window;
    const auto flyover = start_flyover({}, window);
    ASSERT_TRUE(flyover);
    x({"mousemove", "--window", window, "320", "240"});
    focus(window);
    constexpr int kTaps = 10;
    std::vector<std::string> taps = {"key", "--delay", "150"};
    for (int i = 0; i < kTaps; ++i) taps.push_back("Left");
    ASSERT_TRUE(x(taps));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(x({"key", "Escape"}));
    const auto status = flyover->wait(60s);
    ASSERT_TRUE(status) << "a tapped Escape did not end the run";
    ASSERT_EQ(*status, 0) << read_file(dir_ / "flyover.err");

    // The recording: each release reaches the port after a frame saw the press.
    const std::string keys = read_file(dir_ / "keys.txt");
    std::vector<std::uint64_t> makes, breaks;
    for (const auto& r : recorded_bytes(keys)) {
        if (r.byte == 0x4B) makes.push_back(r.frame);
        if (r.byte == 0xCB) breaks.push_back(r.frame);
    }
    ASSERT_EQ(makes.size(), std::size_t{kTaps}) << keys;
    ASSERT_EQ(breaks.size(), std::size_t{kTaps}) << keys;
    for (int i = 0; i < kTaps; ++i) {
        EXPECT_LT(makes[i], breaks[i]) << "tap " << i << " in " << keys;
        if (i > 0) {
            EXPECT_LE(breaks[i - 1], makes[i]) << keys;
        }
    }

    // The trace: the program turned in at least one frame per tap.
    const auto trace = read_trace(dir_ / "trace.txt");
    std::size_t turning = 0;
    for (std::size_t i = 1; i < trace.size(); ++i)
        turning += trace[i].autopilot == 0 && trace[i].heading == (trace[i - 1].heading + 26) % 1920;
    EXPECT_GE(turning, std::size_t{kTaps}) << keys;
    EXPECT_NE(keys.find("+esc"), std::string::npos) << keys;
    expect_replay_gives_the_trace();
}

// The pointer over the picture: hidden after three seconds without motion
// in a window, at once in fullscreen, back when it moves.
TEST_F(WindowOnXvfb, ThePointerHidesOverThePictureAndComesBackWhenMoved) {
    std::string window;
    const auto flyover = start_flyover({}, window);
    ASSERT_TRUE(flyover);
    const std::string& display = xvfb_->display();
    ASSERT_TRUE(pointer_visible(display).has_value()) << "no XFixes on the X server";
    int x_position = 300;
    const auto move = [&] {
        x_position = x_position == 300 ? 310 : 300;
        x({"mousemove", "--window", window, std::to_string(x_position), "240"});
    };
    move();
    EXPECT_TRUE(pointer_becomes(display, true, move)) << "moving shows the pointer";
    EXPECT_TRUE(pointer_becomes(display, false)) << "the pointer stays in a window";

    ASSERT_TRUE(x({"key", "F11"}));
    EXPECT_TRUE(pointer_becomes(display, true, move)) << "moving in fullscreen shows the pointer";
    EXPECT_TRUE(pointer_becomes(display, false)) << "the pointer stays in fullscreen";
    ASSERT_TRUE(x({"key", "F11"}));
    ASSERT_TRUE(x({"key", "Escape"}));
    const auto status = flyover->wait(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << read_file(dir_ / "flyover.err");
}

// The window carries the program's icon and the desktop entry's name as its class.
TEST_F(WindowOnXvfb, TheWindowShowsTheIconAndNamesItsDesktopEntry) {
    std::string window;
    const auto flyover = start_flyover({}, window);
    ASSERT_TRUE(flyover);
    const DisplayPtr display(XOpenDisplay(xvfb_->display().c_str()));
    ASSERT_TRUE(display);
    const ::Window id = std::stoul(window);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display.get(), id, XInternAtom(display.get(), "_NET_WM_ICON", False), 0, 1 << 20,
                                 False, XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    ASSERT_TRUE(data) << "no _NET_WM_ICON";
    const auto* icon = reinterpret_cast<const unsigned long*>(data);
    const auto expected = read_png(FLYOVER_SOURCE_DIR "/desktop/icons/64.png");
    ASSERT_TRUE(expected);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(icon[0], 64u);
    EXPECT_EQ(icon[1], 64u);
    ASSERT_EQ(count, 2u + 64u * 64u);
    int differing = 0;
    for (int i = 0; i < 64 * 64; ++i) {
        const unsigned long argb = icon[2 + i];
        const Rgb want = expected->pixels[std::size_t(i)];
        differing += Rgb{int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)} != want;
    }
    EXPECT_EQ(differing, 0);
    XFree(data);

    XClassHint hint{};
    ASSERT_NE(XGetClassHint(display.get(), id, &hint), 0);
    EXPECT_STREQ(hint.res_class, "org.flyover.flyover");
    XFree(hint.res_name);
    XFree(hint.res_class);
    flyover->signal(SIGTERM);
    ASSERT_TRUE(flyover->wait(60s));
}

// F10 starts and stops a recording beside the screenshots; one still running
// when the program ends is finished. A GIF is F10's default where clips are
// not built in, and stays a choice where they are.
TEST_F(WindowOnXvfb, F10StartsAndStopsAGifRecording) {
    std::string window;
    const auto flyover = start_flyover(
        {}, window,
        media::video_built_in() ? std::vector<std::string>{"--record-format", "gif"} : std::vector<std::string>{});
    ASSERT_TRUE(flyover);
    x({"mousemove", "--window", window, "320", "240"});
    focus(window);
    ASSERT_TRUE(x({"key", "F10"}));
    ASSERT_TRUE(says("flyover: recording flyover-0001.gif (F10 stops)\n"));
    wait_frames(10);
    ASSERT_TRUE(x({"key", "F10"}));
    ASSERT_TRUE(says("flyover: saved flyover-0001.gif\n"));
    ASSERT_TRUE(x({"key", "F10"}));
    ASSERT_TRUE(says("flyover: recording flyover-0002.gif (F10 stops)\n"));
    wait_frames(5);
    ASSERT_TRUE(x({"key", "Escape"}));
    const auto status = flyover->wait(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(says("flyover: saved flyover-0002.gif\n"));

    for (const char* name : {"flyover-0001.gif", "flyover-0002.gif"}) {
        const auto gif = testing_support::decode_gif((dir_ / name).string());
        ASSERT_EQ(gif.error, "") << name;
        EXPECT_EQ(gif.width, 320);
        EXPECT_EQ(gif.height, 200);
        EXPECT_TRUE(gif.loops_forever);
        EXPECT_GE(gif.images.size(), 4u) << name;
    }
    const std::string keys = read_file(dir_ / "keys.txt");
    EXPECT_EQ(keys.find("0x44"), std::string::npos) << "F10 is the host's: " << keys;
}

// Where clips are built in, F10 records an MP4 unless --record-format says
// otherwise: a clip of the frames the window flew.
TEST_F(WindowOnXvfb, F10RecordsAnMp4ByDefault) {
    if (!media::video_built_in()) GTEST_SKIP() << "this flyover was built without FFmpeg's libraries";
    std::string window;
    const auto flyover = start_flyover({}, window, {"--record-scale", "1"});
    ASSERT_TRUE(flyover);
    x({"mousemove", "--window", window, "320", "240"});
    focus(window);
    ASSERT_TRUE(x({"key", "F10"}));
    ASSERT_TRUE(says("flyover: recording flyover-0001.mp4 (F10 stops)\n"));
    wait_frames(10);
    ASSERT_TRUE(x({"key", "Escape"}));
    const auto status = flyover->wait(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(says("flyover: saved flyover-0001.mp4\n"));
#ifdef FLYOVER_TEST_VIDEO
    const auto video = testing_support::decode_video(dir_ / "flyover-0001.mp4");
    ASSERT_EQ(video.error, "");
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    EXPECT_GE(video.frames, 5u);
#else
    EXPECT_EQ(read_file(dir_ / "flyover-0001.mp4").substr(4, 4), "ftyp");
#endif
}

// A --scale the screen cannot hold (9 x 320x240 on Xvfb's 1280x1024) opens
// the largest window that fits, and a line says so.
TEST_F(WindowOnXvfb, AScaleLargerThanTheScreenOpensTheLargestThatFits) {
    std::string window;
    const auto flyover = start_window({"--scale", "9"}, "out", "flyover.err", window);
    ASSERT_TRUE(flyover);
    const Ran geometry = run({"xdotool", "getwindowgeometry", window}, x_env(), dir_.path());
    EXPECT_NE(geometry.out.find("Geometry: 1280x960"), std::string::npos) << geometry.out;
    EXPECT_EQ(read_file(dir_ / "flyover.err"),
              "flyover: --scale 9 (2880x2160) does not fit the screen (1280x1024): the window opens at scale 4 "
              "(1280x960)\n");
    flyover->signal(SIGTERM);
    EXPECT_TRUE(flyover->wait(60s));
}

// A trace from the window can be followed while the run goes on.
TEST_F(WindowOnXvfb, TheTraceIsWrittenFrameByFrame) {
    std::string window;
    const auto flyover = start_flyover({}, window);
    ASSERT_TRUE(flyover);
    std::size_t lines = 0;
    for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && lines < 10;) {
        lines = read_trace(dir_ / "trace.txt").size();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(lines, 10u) << "the trace holds back its lines";
    EXPECT_TRUE(flyover->running());
    flyover->signal(SIGTERM);
    EXPECT_TRUE(flyover->wait(60s));
}

// The desktop entry's command, started as a menu starts it (in the home
// folder, which has its own user-dirs.dirs), leaves nothing loose there
// after F12, F10 and Escape: the picture and the clip are in flyover
// folders of the XDG pictures and videos folders, the log in the state
// folder.
TEST_F(WindowOnXvfb, TheDesktopEntryKeepsItsFilesInTheDesktopsFolders) {
    std::string exec;
    {
        std::istringstream entry(read_file(FLYOVER_SOURCE_DIR "/desktop/org.flyover.flyover.desktop"));
        for (std::string line; std::getline(entry, line);)
            if (line.starts_with("Exec=")) exec = line.substr(5);
    }
    std::vector<std::string> argv;
    {
        std::istringstream words(exec);
        for (std::string word; words >> word;)
            if (!word.starts_with("%")) argv.push_back(word);  // no files dropped on it
    }
    ASSERT_FALSE(argv.empty()) << "no Exec line";
    ASSERT_EQ(argv[0], "flyover");
    argv[0] = flyover_binary();

    const fs::path home = dir_ / "home";
    fs::create_directories(home / ".config");
    const std::string dirs =
        "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
        "XDG_VIDEOS_DIR=\"" +
        (dir_ / "Filme").string() + "\"\n";
    testing_support::write_file(home / ".config" / "user-dirs.dirs",
                                std::vector<std::uint8_t>(dirs.begin(), dirs.end()));
    std::vector<std::string> env = x_env();
    env.insert(env.end(), {"HOME=" + home.string(), "XDG_CONFIG_HOME", "XDG_STATE_HOME"});
    env.insert(env.end(), kLeakCheckEnv.begin(), kLeakCheckEnv.end());
    Process flyover({argv, env, home, dir_ / "flyover.out", dir_ / "flyover.err"});

    std::string window, why;
    ASSERT_TRUE(wait_for_terrain(
        flyover, {"xdotool", "search", "--all", "--pid", std::to_string(flyover.pid()), "--name", "^flyover$"}, window,
        why))
        << why << "; flyover says: " << read_file(dir_ / "flyover.err");
    for (const char* key : {"F12", "F10"}) {
        ASSERT_TRUE(focus(window)) << "before " << key << "; flyover says: " << read_file(dir_ / "flyover.err");
        ASSERT_TRUE(x({"key", key}));
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(x({"key", "Escape"}));
    ASSERT_EQ(flyover.wait(60s), 0) << read_file(dir_ / "flyover.err");

    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), home).string());
    std::erase_if(files, [](const std::string& file) { return file.starts_with(".cache/"); });  // a GL driver's
    // The settings file is made at the first start, saying what each key does.
    EXPECT_EQ(files, (std::set<std::string>{".config/flyover/settings", ".config/user-dirs.dirs",
                                            ".local/state/flyover/ERRORS.TXT", "Bilder/flyover/flyover-0001.png"}));
    const std::string settings = read_file(home / ".config" / "flyover" / "settings");
    EXPECT_TRUE(settings.starts_with("# flyover's settings.")) << settings;
    EXPECT_TRUE(settings.ends_with("\nhint shown = yes\n")) << settings;
    // F10's default from the menu too.
    EXPECT_TRUE(
        fs::exists(dir_ / "Filme" / "flyover" / (media::video_built_in() ? "flyover-0001.mp4" : "flyover-0001.gif")));
    EXPECT_TRUE(read_png(home / "Bilder" / "flyover" / "flyover-0001.png"));
}

}  // namespace
