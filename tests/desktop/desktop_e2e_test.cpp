// The window as a desktop program under Xvfb: quick taps, the pointer, the
// window's recording key.
#include "../window/xvfb_harness.h"

namespace {

using namespace window_harness;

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
    x({"windowfocus", window});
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

}  // namespace
