// The window test's harness: an X server of the test's own (Xvfb), captures
// of a window (xwd), PNG and trace readers, two test maps, and a fixture
// that starts flyover in a window on that server. Whatever GL the machine
// has, or no GL driver (SDL then draws in software; run the tests under
// tests/host/window/without-gl.sh to see), the results are the same.
#ifndef FLYOVER_TESTS_WINDOW_XVFB_HARNESS_H
#define FLYOVER_TESTS_WINDOW_XVFB_HARNESS_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/session/keyscript.h"
#include "host/screen/scanout.h"
#include "tests/support/bmp.h"
#include "tests/support/png.h"
#include "tests/support/process.h"

namespace window_harness {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::read_file;
using testing_support::TempDir;

using testing_support::on_ci;

using testing_support::flyover_binary;
using testing_support::Process;
using testing_support::ProcessSpec;

// What flyover's window runs get in their environment where leaks are
// checked: no module is unloaded before the check (see
// tests/support/keep_modules.c), since GL drivers keep blocks that only
// their own data points to, which would look like leaks with no module to
// name once they were unloaded; and the libraries' own leaks suppressed by
// module (lsan.supp).
#ifdef FLYOVER_KEEP_MODULES
inline const std::vector<std::string> kLeakCheckEnv = {
    "LD_PRELOAD=" FLYOVER_KEEP_MODULES, "LSAN_OPTIONS=suppressions=" FLYOVER_LSAN_SUPPRESSIONS ":print_suppressions=0"};
#else
inline const std::vector<std::string> kLeakCheckEnv = {};
#endif

// Runs a command to its end; its exit code and standard output (its
// standard error in dir/command.err).
struct Ran {
    int status = -1;
    std::string out;
};
inline Ran run(std::vector<std::string> argv, const std::vector<std::string>& env, const fs::path& dir,
               Clock::duration timeout = 60s) {
    const fs::path out = dir / "command.out";
    Process process({std::move(argv), env, dir, out, dir / "command.err"});
    const auto status = process.wait(timeout);
    return {status.value_or(-1), read_file(out)};
}

// An X server of the test's own, on a display number it picks itself.
class Xvfb {
public:
    explicit Xvfb(const fs::path& dir) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            problem_ = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        process_.emplace(ProcessSpec{{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp", "-noreset"},
                                     {},
                                     dir,
                                     "/dev/null",
                                     dir / "xvfb.log",
                                     fds[1]});
        close(fds[1]);
        std::string number;
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[32];
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;  // the server went away
            number.append(buffer, std::size_t(got));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            const auto status = process_->wait(5s);
            problem_ = status == 127 ? "Xvfb is not installed"
                                     : "Xvfb did not start: " + read_file(dir / "xvfb.log").substr(0, 400);
            return;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~Xvfb() {
        if (process_) {
            process_->signal(SIGTERM);
            process_->wait(10s);
        }
    }
    const std::string& problem() const { return problem_; }
    const std::string& display() const { return display_; }
    // The server goes away at once, as at a logout or a dropped ssh -X.
    void kill() {
        if (!process_) return;
        process_->signal(SIGKILL);
        process_->wait(10s);
        process_.reset();
    }

private:
    std::optional<Process> process_;
    std::string problem_;
    std::string display_;
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
    bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
};

struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

inline std::uint32_t be32(const std::string& d, std::size_t at) {
    return (std::uint32_t(std::uint8_t(d[at])) << 24) | (std::uint32_t(std::uint8_t(d[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(d[at + 2])) << 8) | std::uint32_t(std::uint8_t(d[at + 3]));
}

inline int shift_of(std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

// An X window dump of a 32-bit true-colour window (ZPixmap).
inline std::optional<Image> read_xwd(const fs::path& path, std::string& why) {
    const std::string d = read_file(path);
    if (d.size() < 100) {
        why = "short xwd file";
        return std::nullopt;
    }
    const auto field = [&](int i) { return be32(d, std::size_t(i) * 4); };
    const std::uint32_t header = field(0), format = field(2), width = field(4), height = field(5);
    const std::uint32_t byte_order = field(7), bpp = field(11), line = field(12);
    const std::uint32_t red = field(14), green = field(15), blue = field(16), colours = field(19);
    if (format != 2 || bpp != 32) {
        why = "xwd format " + std::to_string(format) + " with " + std::to_string(bpp) + " bits per pixel";
        return std::nullopt;
    }
    const std::size_t start = header + std::size_t(colours) * 12;
    if (d.size() < start + std::size_t(line) * height) {
        why = "truncated xwd file";
        return std::nullopt;
    }
    Image image{int(width), int(height), {}};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = start + std::size_t(y) * line + std::size_t(x) * 4;
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t byte = std::uint8_t(d[at + std::size_t(i)]);
                v |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (3 - i));
            }
            image.pixels.push_back({int((v & red) >> shift_of(red)), int((v & green) >> shift_of(green)),
                                    int((v & blue) >> shift_of(blue))});
        }
    }
    return image;
}

// A PNG in its colours.
inline std::optional<Image> read_png(const fs::path& path) {
    const auto png = testing_support::read_png_colours(path);
    if (!png) return std::nullopt;
    Image image{png->width, png->height, {}};
    for (const media::Rgb& c : png->pixels) image.pixels.push_back({c.red, c.green, c.blue});
    return image;
}

struct TraceLine {
    long frame, x, y, z, pitch, heading, speed, autopilot, timer;
    std::string crc;
};

inline std::vector<TraceLine> read_trace(const fs::path& path) {
    std::istringstream in(read_file(path));
    std::string line;
    std::getline(in, line);  // the header
    std::vector<TraceLine> lines;
    while (std::getline(in, line)) {
        TraceLine t{};
        std::istringstream fields(line);
        fields >> t.frame >> t.x >> t.y >> t.z >> t.pitch >> t.heading >> t.speed >> t.autopilot >> t.timer >> t.crc;
        if (fields) lines.push_back(t);
    }
    return lines;
}

// Two maps with broad patches of colour: low hills that the flight stays
// well above, and a colour map of 16 x 16 cell blocks in a palette of
// clearly different colours.
inline void write_maps(const fs::path& dir) {
    testing_support::write_file(
        dir / "height.bmp", testing_support::make_map([](int x, int y) {
            return int(30 + 22 * std::sin(x * 2 * std::numbers::pi / 128) * std::cos(y * 2 * std::numbers::pi / 96) +
                       6 * std::sin((x + 2 * y) * 2 * std::numbers::pi / 512));
        }));
    testing_support::BmpSpec colour;
    for (int i = 0; i < 256; ++i)
        colour.palette[std::size_t(i)] = {std::uint8_t(i * 31), std::uint8_t(i * 97), std::uint8_t(i * 53), 0};
    colour.palette[0] = {0, 0, 0, 0};
    colour.stored_pixels.resize(512 * 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            colour.stored_pixels[std::size_t(511 - y) * 512 + std::size_t(x)] =
                std::uint8_t(16 + (x / 16 + 5 * (y / 16)) % 200);
    testing_support::write_file(dir / "color.bmp", testing_support::make_bmp(colour));
}

// What a window manager does for the close button: WM_DELETE_WINDOW.
inline bool close_window(const std::string& display_name, const std::string& window) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}

class WindowOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_.emplace(dir_.path());
        std::string missing = xvfb_->problem();
        if (missing.empty()) {
            for (const char* tool : {"xdotool", "xwd"}) {
                if (run({tool, tool == std::string("xwd") ? "-help" : "version"}, x_env(), dir_.path()).status == 127)
                    missing = std::string(tool) + " is not installed";
            }
        }
        if (missing.empty()) return;
        if (on_ci()) FAIL() << "CI must run the window test, but: " << missing;
        GTEST_SKIP() << "no X server for the window test here: " << missing;
    }

    std::vector<std::string> x_env() const { return {"DISPLAY=" + (xvfb_ ? xvfb_->display() : "")}; }

    bool x(std::vector<std::string> argv) {
        argv.insert(argv.begin(), "xdotool");
        return run(argv, x_env(), dir_.path()).status == 0;
    }

    // Gives `window` the keyboard focus. With no window manager the server
    // refuses the focus to a window not yet (or for a moment no longer)
    // viewable, which a loaded machine sees for longer (over 10 s once, with
    // the release pass's fifteen end-to-end tests at a time): so it asks
    // again, for up to half a minute.
    bool focus(const std::string& window) {
        for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
            if (x({"windowfocus", window})) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Presses `key` in `window`, focused first, as a user's keys go to the
    // window that has the focus.
    void press(const std::string& window, const char* key) {
        ASSERT_TRUE(focus(window));
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(x({"key", key}));
        std::this_thread::sleep_for(100ms);
    }

    std::optional<Image> capture(const std::string& window, std::string& why) {
        const auto path = dir_ / "window.xwd";
        const Ran ran = run({"xwd", "-id", window, "-silent", "-out", path.string()}, x_env(), dir_.path());
        if (ran.status != 0) {
            why = "xwd failed";
            return std::nullopt;
        }
        return read_xwd(path, why);
    }

    // flyover in a window over the two test maps, with a trace and a key
    // recording; returns once the window shows the terrain.
    // `launcher`: a command that flyover runs under (its arguments follow).
    // Waits, at most a minute, until the window `search` finds shows the
    // terrain (`window` its id). SDL may make the window again when it
    // settles on a renderer: a window that cannot be captured is looked up
    // anew. False with the reason in `why`.
    bool wait_for_terrain(Process& flyover, const std::vector<std::string>& search, std::string& window,
                          std::string& why) {
        const auto deadline = Clock::now() + 60s;
        while (Clock::now() < deadline && flyover.running()) {
            if (window.empty()) {
                const Ran found = run(search, x_env(), dir_.path());
                window = found.out.substr(0, found.out.find('\n'));
            }
            if (!window.empty()) {
                const auto image = capture(window, why);
                if (!image) window.clear();
                int lit = 0;
                if (image)
                    for (const Rgb& p : image->pixels) lit += p != Rgb{};
                if (lit > 1000) return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        if (window.empty()) why = "no window found";
        return false;
    }

    std::unique_ptr<Process> start_flyover(const std::vector<std::string>& extra_env, std::string& window,
                                           const std::vector<std::string>& extra_args = {},
                                           const std::vector<std::string>& launcher = {}) {
        // The trace goes to standard output, trace.txt, which the run writes
        // into as it goes (a trace file of its own appears only at the end).
        std::vector<std::string> args = {"--scale", "2", "--trace", "-", "--record-keys", "keys.txt"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        return start_window(args, "trace.txt", "flyover.err", window, extra_env, launcher);
    }

    // flyover in a window over the two test maps with `args`, its standard
    // output and error in the files `out` and `err` of the test's folder;
    // returns once its window (found by its name, and by the process when
    // there is no launcher) shows the terrain.
    std::unique_ptr<Process> start_window(const std::vector<std::string>& args, const std::string& out,
                                          const std::string& err, std::string& window,
                                          const std::vector<std::string>& extra_env = {},
                                          const std::vector<std::string>& launcher = {}) {
        write_maps(dir_.path());
        std::vector<std::string> env = x_env();
        // The window's settings in the test's own folder, never the user's;
        // with the first start's hint shown, unless the test wrote its own.
        const fs::path settings = settings_file();
        if (!fs::exists(settings)) {
            fs::create_directories(settings.parent_path());
            testing_support::write_text(settings, "hint shown = yes\n");
        }
        env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        env.insert(env.end(), kLeakCheckEnv.begin(), kLeakCheckEnv.end());
        std::vector<std::string> argv = launcher;
        argv.push_back(flyover_binary());
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"height.bmp", "color.bmp"});
        auto flyover = std::make_unique<Process>(ProcessSpec{argv, env, dir_.path(), dir_ / out, dir_ / err});
        std::vector<std::string> search = {"xdotool", "search", "--all"};
        if (launcher.empty()) search.insert(search.end(), {"--pid", std::to_string(flyover->pid())});
        search.insert(search.end(), {"--name", "^flyover$"});  // the pattern last
        std::string why;
        if (wait_for_terrain(*flyover, search, window, why)) return flyover;
        ADD_FAILURE() << "the window never showed the terrain (" << (window.empty() ? "no window found" : why)
                      << "); flyover says: " << read_file(dir_ / err);
        return nullptr;
    }

    // The settings file of the windows start_window starts.
    fs::path settings_file() const { return dir_ / "config" / "flyover" / "settings"; }

    // Waits, at most half a minute, until start_flyover's run has said
    // `text` on its standard error.
    bool says(const std::string& text) {
        for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
            if (read_file(dir_ / "flyover.err").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The frames start_flyover's run has traced so far.
    std::size_t frames() { return read_trace(dir_ / "trace.txt").size(); }

    // Waits, at most half a minute, for `more` frames of that run.
    void wait_frames(std::size_t more) {
        const std::size_t until = frames() + more;
        for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline && frames() < until;)
            std::this_thread::sleep_for(20ms);
    }

    // The recorded keys, replayed headless, give the window run's trace.
    void expect_replay_gives_the_trace(const std::string& screenshot_request = "") {
        std::vector<std::string> argv = {flyover_binary(), "--headless", "--keys", "keys.txt", "--trace", "replay.txt"};
        if (!screenshot_request.empty()) argv.insert(argv.end(), {"--screenshot", screenshot_request});
        argv.insert(argv.end(), {"height.bmp", "color.bmp"});
        const Ran replay = run(argv, {}, dir_.path());
        ASSERT_EQ(replay.status, 0) << read_file(dir_ / "command.err");
        EXPECT_EQ(read_file(dir_ / "replay.txt"), read_file(dir_ / "trace.txt"));
    }

    // Waits, at most a minute, until the window has shown the same picture
    // for a second: however slow the machine, the flight has stopped.
    bool wait_until_still(const std::string& window) {
        std::string why;
        std::optional<Image> last;
        auto same_since = Clock::now();
        for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline;) {
            auto now = capture(window, why);
            if (!now || !last || now->pixels != last->pixels) same_since = Clock::now();
            else if (Clock::now() - same_since >= 1s) return true;
            last = std::move(now);
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    TempDir dir_;
    std::optional<Xvfb> xvfb_;
};

}  // namespace window_harness

#endif
