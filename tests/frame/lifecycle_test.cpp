// Start-up, the frame's skeleton and shutdown, as the log and the machine
// see them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "program/frame/errors.h"
#include "program/frame/game.h"
#include "program/base/services.h"
#include "program/frame/stages.h"
#include "machine/machine.h"
#include "program/render/render.h"
#include "tests/frame/flying.h"
#include "tests/support/bmp.h"

namespace {

using namespace testing_support;

const std::string kLogWithoutNames =
    "Error Message System Open.\nsetting palette\nallocating buffer\nbuilding tabless\n"
    "installing keyboard\nError Message System Closed.\n";
const std::string kLogWithNames =
    "Error Message System Open.\nloading bitmaps\nsetting palette\nallocating buffer\n"
    "building tabless\ninstalling keyboard\nError Message System Closed.\n";

using Rgb = std::array<std::uint8_t, 3>;
Rgb default_colours(int i) { return {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)}; }
Rgb named_colours(int i) { return {std::uint8_t(i * 3), std::uint8_t(i), 128}; }
Rgb grey(int i) { return {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)}; }

bool dac_shows(const machine::DacPalette& dac, Rgb (*colours)(int)) {
    for (int i = 0; i < 256; ++i) {
        const Rgb c = colours(i);
        const machine::DacColor want{std::uint8_t(c[0] >> 2), std::uint8_t(c[1] >> 2), std::uint8_t(c[2] >> 2)};
        if (!(dac[std::size_t(i)] == want)) return false;
    }
    return true;
}

// A directory with the default pair and a named pair of maps, as the cwd.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        write_map(dir / "heightd2.bmp", [](int x, int y) { return (x + y) % 40; });
        write_map(
            dir / "heightc2.bmp", [](int x, int) { return x & 255; }, default_colours);
        write_map(dir / "h.bmp", [](int x, int y) { return (x * y) % 50; });
        write_map(
            dir / "c.bmp", [](int, int y) { return y & 255; }, named_colours);
    }
    std::string log() const { return read_file(dir / "ERRORS.TXT"); }
    TempDir dir;
    ScopedCwd cwd{dir.path()};
};

// One argument is ignored, more than two are too; the second names the
// colour map, whose palette the display shows.
TEST_F(Lifecycle, MapNamesDecideTheMapsAndTheLog) {
    const struct {
        std::vector<std::string> args;
        const std::string& log;
        Rgb (*palette)(int);
    } cases[] = {
        {{}, kLogWithoutNames, default_colours},
        {{"c.bmp"}, kLogWithoutNames, default_colours},
        {{"h.bmp", "c.bmp"}, kLogWithNames, named_colours},
        {{"c.bmp", "h.bmp"}, kLogWithNames, grey},
        {{"h.bmp", "c.bmp", "no-such-file.bmp"}, kLogWithNames, named_colours},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        const Flight flight = fly(c.args, 3);
        EXPECT_EQ(flight.status, 0);
        EXPECT_EQ(flight.frames.size(), 3u);
        EXPECT_EQ(log(), c.log);
        EXPECT_TRUE(dac_shows(flight.dac, c.palette));
    }
    EXPECT_EQ(kLogWithoutNames.size(), 127u);
    EXPECT_EQ(kLogWithNames.size(), 143u);
}

TEST_F(Lifecycle, TheLogIsCreatedAnewOnEveryRun) {
    write_file(dir / "ERRORS.TXT", std::vector<std::uint8_t>(4000, '#'));
    EXPECT_EQ(fly({"h.bmp", "c.bmp"}, 1).status, 0);
    EXPECT_EQ(log(), kLogWithNames);
}

TEST_F(Lifecycle, RunsWithoutALogWhenItCannotBeCreated) {
    std::filesystem::create_directory(dir / "ERRORS.TXT");
    const Flight flight = fly({"h.bmp", "c.bmp"}, 4);
    EXPECT_EQ(flight.status, 0);
    EXPECT_EQ(flight.frames.size(), 4u);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "ERRORS.TXT"));
    EXPECT_EQ(fp_error, nullptr);
}

TEST_F(Lifecycle, EscapeAtTheFirstFramePresentsNothing) {
    const std::string script = "1 +esc +left\n";
    write_file(dir / "esc.keys", std::vector<std::uint8_t>(script.begin(), script.end()));
    host::SessionOptions by_frames;
    by_frames.frames = 0;
    host::SessionOptions by_key;
    by_key.frames = 50;
    by_key.keys_path = (dir / "esc.keys").string();
    for (const auto& options : {by_frames, by_key}) {
        const Flight flight = fly({"h.bmp", "c.bmp"}, options);
        EXPECT_EQ(flight.status, 0);
        EXPECT_TRUE(flight.frames.empty());
        EXPECT_EQ(flight.tick_reads, 1u);  // frame 1's start, then no wait
        const std::uint8_t* screen = machine::the_pc().frame_buffer();
        EXPECT_TRUE(std::all_of(screen, screen + machine::kFrameBufferSize, [](auto p) { return p == 0; }));
        EXPECT_EQ(view_ang_y, 480);  // Left held with Escape did nothing
        EXPECT_EQ(autopilot_on, 1);
        EXPECT_EQ(log(), kLogWithNames);
    }
}

// The last picture stays on the display: the Escape frame copies nothing.
TEST_F(Lifecycle, TheLastPictureStaysUntilShutdown) {
    const Flight flight = fly({"h.bmp", "c.bmp"}, 6);
    ASSERT_EQ(flight.frames.size(), 6u);
    const std::uint8_t* screen = machine::the_pc().frame_buffer();
    EXPECT_EQ(crc32(crc32(0L, Z_NULL, 0), screen, machine::kFrameBufferSize), flight.at(6).crc);
    EXPECT_NE(flight.at(5).crc, flight.at(6).crc);
    EXPECT_EQ(machine::the_pc().video_mode(), machine::VideoMode::text);
}

// What the machine sees of start-up and shutdown: the mode set, then the
// palette through the DAC, then the keyboard vector taken over; at the end
// text mode, then the BIOS's vector back.
class MachineWatch final : public machine::Observer {
public:
    void on_video_mode(int mode) override {
        const machine::Pc& pc = machine::the_pc();
        modes.push_back({mode, pc.interrupt_log().size(), pc.dac_writes(), pc.vector(machine::kKeyboardVector),
                         std::filesystem::exists("ERRORS.TXT"), fp_error != nullptr});
    }
    void on_tick_read(std::uint32_t) override {
        if (++reads == 1) {
            ports_at_first_frame = machine::the_pc().port_log();
            interrupts_at_first_frame = machine::the_pc().interrupt_log().size();
            machine::the_pc().press_byte(0x01);
        }
    }
    struct Mode {
        int mode;
        std::size_t interrupts_so_far;
        std::uint64_t dac_writes;
        machine::FarPointer keyboard_vector;
        bool log_exists;
        bool log_open;
    };
    std::vector<Mode> modes;
    int reads = 0;
    std::vector<machine::PortAccess> ports_at_first_frame;
    std::size_t interrupts_at_first_frame = 0;
};

TEST_F(Lifecycle, StartUpAndShutdownInOrderOnTheMachine) {
    machine::Pc& pc = machine::the_pc();
    pc.reset();
    pc.log_ports(true);
    pc.log_interrupts(true);
    const machine::FarPointer bios = pc.bios_keyboard_handler();
    MachineWatch watch;
    pc.set_observer(&watch);
    const int status = host::run_program({"h.bmp", "c.bmp"});
    pc.set_observer(nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(watch.reads, 1);

    const auto& calls = pc.interrupt_log();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].number, 0x10);
    EXPECT_EQ(calls[0].in.eax & 0xFFFF, 0x0013u);
    EXPECT_EQ(calls[1].number, 0x21);
    EXPECT_EQ(calls[1].in.eax & 0xFFFF, 0x3509u);
    EXPECT_EQ(calls[2].number, 0x21);
    EXPECT_EQ(calls[2].in.eax & 0xFFFF, 0x2509u);
    EXPECT_NE((machine::FarPointer{calls[2].in.ds, calls[2].in.edx}), bios);
    EXPECT_EQ(calls[3].number, 0x10);
    EXPECT_EQ(calls[3].in.eax & 0xFFFF, 0x0003u);
    EXPECT_EQ(calls[4].number, 0x21);
    EXPECT_EQ(calls[4].in.eax & 0xFFFF, 0x2509u);
    EXPECT_EQ((machine::FarPointer{calls[4].in.ds, calls[4].in.edx}), bios);
    EXPECT_EQ(watch.interrupts_at_first_frame, 3u);

    // The mode set comes after the log is open and before any DAC write; text
    // mode comes before the keyboard is given back and the log closed.
    ASSERT_EQ(watch.modes.size(), 2u);
    EXPECT_EQ(watch.modes[0].mode, 0x13);
    EXPECT_EQ(watch.modes[0].interrupts_so_far, 1u);
    EXPECT_EQ(watch.modes[0].dac_writes, 0u);
    EXPECT_TRUE(watch.modes[0].log_exists);
    EXPECT_EQ(watch.modes[1].mode, 3);
    EXPECT_EQ(watch.modes[1].interrupts_so_far, 4u);
    EXPECT_NE(watch.modes[1].keyboard_vector, bios);
    EXPECT_TRUE(watch.modes[1].log_open);

    // Before the first frame: exactly the palette, index then red, green, blue.
    const auto& ports = watch.ports_at_first_frame;
    ASSERT_EQ(ports.size(), 1024u);
    using Kind = machine::PortAccess::Kind;
    for (int i = 0; i < 256; ++i) {
        const Rgb c = named_colours(i);
        const std::size_t at = std::size_t(i) * 4;
        EXPECT_EQ(ports[at], (machine::PortAccess{Kind::out, 0x3C8, std::uint8_t(i)}));
        EXPECT_EQ(ports[at + 1], (machine::PortAccess{Kind::out, 0x3C9, std::uint8_t(c[0] >> 2)}));
        EXPECT_EQ(ports[at + 2], (machine::PortAccess{Kind::out, 0x3C9, std::uint8_t(c[1] >> 2)}));
        EXPECT_EQ(ports[at + 3], (machine::PortAccess{Kind::out, 0x3C9, std::uint8_t(c[2] >> 2)}));
    }
    EXPECT_EQ(pc.video_mode(), machine::VideoMode::text);
    EXPECT_EQ(pc.vector(machine::kKeyboardVector), bios);
    EXPECT_EQ(log(), kLogWithNames);
}

// A map that cannot be flown: start-up and shutdown run whole, no frame
// runs, the display and the keyboard are given back and the log is closed.
TEST_F(Lifecycle, UnusableMapsRunNoFrameAndShutDownInOrder) {
    std::vector<UnusableMap> bad_files = one_unusable_map_of_each_kind();
    bad_files.push_back({"Missing", "missing", {}, "cannot open: No such file or directory"});
    for (const auto& bad : bad_files) {
        for (int which = 0; which < 2; ++which) {
            SCOPED_TRACE(bad.name + (which == 0 ? " as height map" : " as colour map"));
            std::filesystem::remove(dir / "bad.bmp");
            if (bad.kind != "missing") write_file(dir / "bad.bmp", bad.bytes);
            const std::vector<std::string> args = which == 0 ? std::vector<std::string>{"bad.bmp", "c.bmp"}
                                                             : std::vector<std::string>{"h.bmp", "bad.bmp"};
            const Flight flight = fly(args, 5);
            EXPECT_EQ(flight.status, 1);
            EXPECT_EQ(flight.tick_reads, 0u);
            const machine::Pc& pc = machine::the_pc();
            EXPECT_EQ(pc.video_mode(), machine::VideoMode::text);
            EXPECT_EQ(pc.vector(machine::kKeyboardVector), pc.bios_keyboard_handler());
            EXPECT_EQ(fp_error, nullptr);
            EXPECT_EQ(double_buffer, nullptr);
            EXPECT_EQ(height_bmp_file.buffer, nullptr);
            EXPECT_EQ(color_bmp_file.buffer, nullptr);
            EXPECT_EQ(log(), kLogWithNames);
        }
    }
}

// The BIOS count starts again at 0 after 0x1800AF: the wait still ends, and
// every frame still takes one tick.
TEST_F(Lifecycle, PassesMidnightOneFramePerTick) {
    host::SessionOptions options;
    options.frames = 8;
    options.start_tick = 0x1800AD;
    const Flight flight = fly({"h.bmp", "c.bmp"}, options);
    EXPECT_EQ(flight.status, 0);
    ASSERT_EQ(flight.frames.size(), 8u);
    for (std::uint64_t f = 1; f <= 8; ++f)
        EXPECT_EQ(flight.at(f).tick, (0x1800ADu + f) % machine::kTicksPerDay) << "frame " << f;
    EXPECT_EQ(machine::the_pc().tick_count(), (0x1800ADu + 8) % machine::kTicksPerDay);
}

// The wait is measured from the frame's own start: a frame whose steps
// outlast its tick reads the count once more and ends; the next frame then
// starts at once, on the tick it finds.
class Pacing final : public machine::Observer {
public:
    explicit Pacing(machine::VirtualClock& clock) : clock_(clock) {}
    void on_tick_read(std::uint32_t value) override {
        if (tracker.feed(value) == host::FrameTracker::Event::begins) {
            starts.push_back(value);
            reads.push_back(0);
            if (tracker.frame() == 3) clock_.advance(2);  // frame 3 takes two ticks
            if (tracker.frame() == 6) machine::the_pc().press_byte(0x01);
        }
        ++reads.back();
    }
    host::FrameTracker tracker;
    std::vector<std::uint32_t> starts;
    std::vector<int> reads;

private:
    machine::VirtualClock& clock_;
};

TEST_F(Lifecycle, AFrameThatOverrunsItsTickEndsAfterOneReading) {
    machine::Pc& pc = machine::the_pc();
    pc.reset();
    machine::VirtualClock clock;
    pc.set_clock(&clock);
    Pacing pacing(clock);
    pc.set_observer(&pacing);
    EXPECT_EQ(host::run_program({"h.bmp", "c.bmp"}), 0);
    pc.set_observer(nullptr);
    pc.set_clock(nullptr);
    EXPECT_EQ(pacing.starts, (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(pacing.reads[2], 2);  // its start, and one reading that ends the wait
    EXPECT_EQ(pacing.reads[5], 1);  // the Escape frame does not wait
}

// One frame straight through Game_Main, on hand-made state.
class OneFrame : public ::testing::Test {
protected:
    class Reads final : public machine::Observer {
    public:
        void on_tick_read(std::uint32_t) override { ++count; }
        int count = 0;
    };
    void SetUp() override {
        machine::the_pc().reset();
        Program_Reset_State();
        Build_Tables();
        for (auto& key : keyboard_state) key.store(0);
        heights.assign(512 * 512, 10);
        colours.assign(512 * 512, 77);
        height_map_ptr = heights.data();
        color_map_ptr = colours.data();
        frame.assign(machine::kFrameBufferSize, 0x5A);
        double_buffer = frame.data();
        std::memset(video_buffer, 0x33, machine::kFrameBufferSize);
        machine::the_pc().set_observer(&reads);
    }
    void TearDown() override {
        machine::the_pc().set_observer(nullptr);
        for (auto& key : keyboard_state) key.store(0);
        Program_Reset_State();
    }
    Reads reads;
    std::vector<std::uint8_t> heights, colours, frame;
};

TEST_F(OneFrame, EscapeEndsTheFrameBeforeAnythingElse) {
    for (const int key : {KEY_ESC, KEY_LEFT, KEY_UP, KEY_A, KEY_PGUP, KEY_SPACE}) keyboard_state[key].store(1);
    Game_Main();
    EXPECT_EQ(game_state, 0);
    EXPECT_EQ(reads.count, 1);                                                               // no wait
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](auto p) { return p == 0x5A; }));  // no clearing
    EXPECT_TRUE(std::all_of(video_buffer, video_buffer + machine::kFrameBufferSize,
                            [](auto p) { return p == 0x33; }));  // no copy
    EXPECT_EQ(view_pos_x, 256);
    EXPECT_EQ(view_pos_y, 256);
    EXPECT_EQ(view_pos_z, 700);
    EXPECT_EQ(view_ang_x, 80);
    EXPECT_EQ(view_ang_y, 480);
    EXPECT_EQ(speed, 8);
    EXPECT_EQ(autopilot_on, 1);
    EXPECT_EQ(autopilot_timer, 50);
    EXPECT_EQ(rand_state, 1u);
}

// The same frame without Escape clears, renders, copies and waits a tick.
TEST_F(OneFrame, WithoutEscapeTheFrameIsDrawnCopiedAndPaced) {
    const std::uint32_t start = machine::the_pc().tick_count();
    Game_Main();
    EXPECT_EQ(game_state, 1);
    EXPECT_GE(reads.count, 2);
    EXPECT_EQ(machine::the_pc().tick_count(), start + 1);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), video_buffer));
    EXPECT_EQ(frame[0], 0);                 // sky: cleared
    EXPECT_EQ(frame[199 * 320 + 160], 77);  // terrain
    EXPECT_EQ(view_pos_y, 264);             // moved along heading 480
    EXPECT_NE(rand_state, 1u);              // the autopilot flew
}

}  // namespace
