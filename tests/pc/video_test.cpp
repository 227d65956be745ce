// Video and timer services at the port and interrupt level.
#include "machine/machine.h"
#include "program/pc/pc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using machine::the_pc;
using K = machine::PortAccess::Kind;

machine::PortAccess Out(std::uint16_t port, std::uint8_t value) { return {K::out, port, value}; }

class VideoTest : public ::testing::Test {
protected:
    // Logging is switched on after the reset, so the logs hold only what the test itself causes.
    void SetUp() override {
        the_pc().reset();
        the_pc().log_ports(true);
        the_pc().log_interrupts(true);
    }
    void TearDown() override { the_pc().reset(); }
};

// Each component is shifted right by two: 255 gives 63, 128 gives 32, and 3 gives 0.
TEST_F(VideoTest, SetPalEntryWritesTheIndexThenTheTopSixBitsOfEachComponent) {
    EXPECT_EQ(Set_Pal_Entry(5, 255, 128, 3), 1);
    EXPECT_EQ(the_pc().port_log(), (std::vector{Out(0x3C8, 5), Out(0x3C9, 63), Out(0x3C9, 32), Out(0x3C9, 0)}));
    EXPECT_EQ(the_pc().dac()[5], (machine::DacColor{63, 32, 0}));
}

// Nothing is clamped or cut to six bits: 300 becomes index 44, -3 shifts to -1 and goes out as
// 0xFF, 1023 gives 255, and 256 gives 0x40.
TEST_F(VideoTest, SetPalEntryWritesTheLow8BitsOfEachShiftedInt) {
    EXPECT_EQ(Set_Pal_Entry(300, -3, 1023, 256), 1);
    EXPECT_EQ(the_pc().port_log(), (std::vector{Out(0x3C8, 44), Out(0x3C9, 0xFF), Out(0x3C9, 0xFF), Out(0x3C9, 0x40)}));
}

TEST_F(VideoTest, PaletteEntriesReachTheDacAsSixBitComponents) {
    struct Case {
        PALETTEENTRY entry;
        machine::DacColor dac;
    };
    // The fourth byte varies between the cases and must not affect the colour.
    const Case cases[] = {
        {{255, 128, 3, 0}, {63, 32, 0}},
        {{3, 7, 252, 4}, {0, 1, 63}},
        {{4, 0x7F, 0x80, 0xFF}, {1, 31, 32}},
    };
    for (const Case& c : cases) {
        PALETTEENTRY entry = c.entry;
        EXPECT_EQ(Load_Pal_RGB(&entry, 1), 1);
        EXPECT_EQ(the_pc().dac()[0], c.dac);
    }
}

TEST_F(VideoTest, LoadPalRgbWithNoEntriesWritesNothing) {
    PALETTEENTRY entry{255, 255, 255, 0};
    for (int count : {0, -1, -256}) {
        EXPECT_EQ(Load_Pal_RGB(&entry, count), 1);
        EXPECT_TRUE(the_pc().port_log().empty());
    }
}

TEST_F(VideoTest, LoadPalRgbSetsEachRegisterByItsOwnIndexInRisingOrder) {
    PALETTEENTRY colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = {BYTE(i), BYTE(255 - i), BYTE(i * 7), BYTE(0xAA)};
    EXPECT_EQ(Load_Pal_RGB(colors, 256), 1);

    std::vector<machine::PortAccess> expected;
    for (int i = 0; i < 256; ++i) {
        expected.push_back(Out(0x3C8, std::uint8_t(i)));
        expected.push_back(Out(0x3C9, std::uint8_t(colors[i].peRed >> 2)));
        expected.push_back(Out(0x3C9, std::uint8_t(colors[i].peGreen >> 2)));
        expected.push_back(Out(0x3C9, std::uint8_t(colors[i].peBlue >> 2)));
    }
    // Four writes for each of 256 entries: the index is sent every time, without relying on the
    // DAC to step on by itself.
    ASSERT_EQ(the_pc().port_log().size(), 1024u);
    EXPECT_EQ(the_pc().port_log(), expected);
    // Entry 200 is 200, 55 and 1400 & 255 = 120, which shift down to 50, 13 and 30.
    EXPECT_EQ(the_pc().dac()[200], (machine::DacColor{50, 13, (200 * 7 & 255) >> 2}));
}

TEST_F(VideoTest, SetGraphicsModeCallsTheBiosWithAhZeroAndTheModeInAl) {
    for (int mode : {0x13, 0x03, 0x113}) {
        SCOPED_TRACE(mode);
        // Switched on again each round so that the log starts afresh and holds one call.
        the_pc().log_interrupts(true);
        Set_Graphics_Mode(mode);
        ASSERT_EQ(the_pc().interrupt_log().size(), 1u);
        const machine::InterruptCall& call = the_pc().interrupt_log()[0];
        EXPECT_EQ(call.number, 0x10);
        REGS expected{};
        // Mode 0x113 must arrive as 0x13: its upper bits would otherwise land in AH and ask the
        // BIOS for another function.
        expected.eax = std::uint32_t(mode & 0xFF);  // AH = 0, AL = mode; nothing else set
        EXPECT_EQ(std::memcmp(&call.in, &expected, sizeof expected), 0) << "eax " << call.in.eax;
    }
}

TEST_F(VideoTest, ModesSwitchTheDisplay) {
    Set_Graphics_Mode(0x13);
    EXPECT_EQ(the_pc().video_mode(), machine::VideoMode::graphics);
    Set_Graphics_Mode(3);
    EXPECT_EQ(the_pc().video_mode(), machine::VideoMode::text);
}

TEST_F(VideoTest, VideoBufferIsTheFrameBuffer) { EXPECT_EQ(video_buffer, the_pc().frame_buffer()); }

class TimerTest : public ::testing::Test {
protected:
    // The machine was given the address of the fixture's clock, so it is reset here, while that
    // clock still exists.
    void TearDown() override { the_pc().reset(); }
    void Start(std::uint32_t tick) {
        the_pc().reset(tick);
        the_pc().set_clock(&clock);
    }
    machine::VirtualClock clock;
};

TEST_F(TimerTest, TimerQueryHoldsWithinATickAndRisesAfterIt) {
    Start(1000);
    EXPECT_EQ(Timer_Query(), 1000);
    EXPECT_EQ(Timer_Query(), 1000);
    clock.advance(1);
    EXPECT_EQ(Timer_Query(), 1001);
}

TEST_F(TimerTest, TimerQueryDropsToZeroAtMidnight) {
    // 0x1800AF is the last tick of the day in the BIOS count, so the next is 0, not 0x1800B0.
    Start(0x1800AF);
    EXPECT_EQ(Timer_Query(), 0x1800AF);
    clock.advance(1);
    EXPECT_EQ(Timer_Query(), 0);
    clock.advance(1);
    EXPECT_EQ(Timer_Query(), 1);
}

TEST_F(TimerTest, PollingTimerQueryEndsAtTheNextTickEvenAtMidnight) {
    Start(0x1800AF);
    const int start = Timer_Query();
    // Nothing here advances the clock, so the polling itself has to bring the next tick; the limit
    // of ten keeps a failure from looping for ever. The loop tests for a changed value, not a
    // greater one, because at midnight the count falls from 0x1800AF to 0.
    int polls = 0, now = start;
    while (now == start && polls < 10) {
        now = Timer_Query();
        ++polls;
    }
    EXPECT_EQ(now, 0);
    // Exactly one tick went by, so the wait neither skipped one nor ran on.
    EXPECT_EQ(clock.now(), 1u);
}

}  // namespace
