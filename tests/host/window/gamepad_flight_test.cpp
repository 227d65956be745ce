// A flight in the window flown with SDL's virtual game controller, plugged
// in and out while the program runs. The window runs in this process on
// SDL's dummy video driver, and the pad is driven from a second thread,
// frame by frame as the trace comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <SDL.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/host/window/trace_follower.h"
#include "tests/support/bmp.h"
#include "tests/support/process.h"
#include "host/session/keyscript.h"
#include "host/window/window.h"

// SDL keeps its D-Bus connection for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using window_harness::frames_traced;
using window_harness::TraceFollower;

// The pad's side: waits for the program's frames through the trace.
class Driver {
public:
    explicit Driver(const TraceFollower& trace) : trace_(trace) {}

    bool wait_frames(std::size_t more) { return trace_.wait_frames(more); }

    // Plugs in a new pad; the window opens it when it takes SDL's event.
    bool plug_in() {
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index_ < 0) return false;
        pad_ = SDL_JoystickOpen(index_);
        return pad_ && wait_frames(3);
    }
    void unplug() {
        SDL_JoystickClose(pad_);
        SDL_JoystickDetachVirtual(index_);
        pad_ = nullptr;
    }
    void axis(SDL_GameControllerAxis axis, int value) { SDL_JoystickSetVirtualAxis(pad_, axis, Sint16(value)); }
    void button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(pad_, button, down ? 1 : 0);
    }

private:
    const TraceFollower& trace_;
    int index_ = -1;
    SDL_Joystick* pad_ = nullptr;
};

TEST(GamepadFlight, AVirtualPadFliesThroughTheKeyboardAndTheRecordingReplays) {
    testing_support::TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());  // ERRORS.TXT and the outputs go there
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The dummy driver's window never has the focus that pad events wait for.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);

    host::WindowOptions options;
    options.session.trace_path = "trace.txt";
    options.session.frames = 2000;  // a stop should the pad never work
    options.record_keys_path = "keys.txt";
    options.scale = 1;
    std::string problem;
    TraceFollower trace(dir / "trace.txt");
    std::thread driving([&] {
        // SDL keeps an error buffer for each thread, which only its own threads free.
        struct TlsCleanup {
            ~TlsCleanup() { SDL_TLSCleanup(); }
        } cleanup;
        Driver pad(trace);
        const auto step = [&](bool ok, const char* what) {
            if (!ok && problem.empty()) problem = what;
            return ok;
        };
        if (!step(pad.wait_frames(5), "no frames") || !step(pad.plug_in(), SDL_GetError())) return;
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);  // turn left
        step(pad.wait_frames(15), "frames stopped");
        pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);  // climb
        step(pad.wait_frames(5), "frames stopped");
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);  // a trigger's axis rests at its low end
        pad.button(SDL_CONTROLLER_BUTTON_A, true);          // stop
        step(pad.wait_frames(3), "frames stopped");
        pad.button(SDL_CONTROLLER_BUTTON_A, false);
        pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);  // faster
        step(pad.wait_frames(4), "frames stopped");
        pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
        step(pad.wait_frames(2), "frames stopped");
        pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);  // turn right, and pull the pad out
        step(pad.wait_frames(5), "frames stopped");
        pad.unplug();
        step(pad.wait_frames(10), "frames stopped");
        if (!step(pad.plug_in(), SDL_GetError())) return;
        pad.button(SDL_CONTROLLER_BUTTON_START, true);  // quit; SDL is the window's again from here
    });
    const int status = host::run_window(options, {});
    driving.join();
    trace.end();
    fs::current_path(before);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(status, 0);
    ASSERT_LT(frames_traced(trace.text()), 2000u) << "Start did not end the run";

    // The recording holds the pad's keys as the keyboard's: the arrows with
    // their 0xE0 prefix, each key down and up in the order the pad moved
    // (the keyboard's own repeats of a held key left out here).
    const std::string keys = read_file(dir / "keys.txt");
    std::vector<std::uint8_t> events;
    std::set<int> held;
    for (const auto& frame : host::parse_key_script(keys).script.frames) {
        for (const std::uint8_t byte : frame.bytes) {
            if (byte == 0xE0) continue;
            if (byte < 0x80 && !held.insert(byte).second) continue;
            if (byte >= 0x80) held.erase(byte - 0x80);
            events.push_back(byte);
        }
    }
    EXPECT_EQ(events, (std::vector<std::uint8_t>{0x4B, 0xCB, 0x1E, 0x9E, 0x39, 0xB9, 0x48, 0xC8, 0x4D, 0xCD, 0x01}))
        << keys;
    for (const char* arrow : {"0xe0 +left", "0xe0 -left", "0xe0 +up", "0xe0 +right", "0xe0 -right"})
        EXPECT_NE(keys.find(arrow), std::string::npos) << arrow << " in " << keys;

    // The flight: a long left turn, and no turning once the pad was pulled.
    std::vector<int> headings;
    {
        std::istringstream lines(trace.text());
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            long frame = 0, x = 0, y = 0, z = 0, pitch = 0, heading = 0;
            fields >> frame >> x >> y >> z >> pitch >> heading;
            headings.push_back(int(heading));
        }
    }
    std::size_t longest = 0, run = 0;
    for (std::size_t i = 1; i < headings.size(); ++i) {
        run = headings[i] == (headings[i - 1] + 26) % 1920 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GE(longest, 10u);
    ASSERT_GT(headings.size(), 10u);
    for (std::size_t i = headings.size() - 8; i < headings.size(); ++i)
        EXPECT_EQ(headings[i], headings.back()) << "turning after the pad was pulled";
    const auto replayed = testing_support::run(
        {testing_support::flyover_binary(), "--headless", "--keys", "keys.txt", "--trace", "replay.txt"}, dir.path());
    ASSERT_EQ(replayed.status, 0) << replayed.output();
    EXPECT_EQ(read_file(dir / "replay.txt"), trace.text());
}

}  // namespace
