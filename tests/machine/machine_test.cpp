// The emulated PC's devices, driven through machine::Pc directly.
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using machine::FarPointer;
using machine::Pc;
using machine::the_pc;
using machine::VideoMode;

// Every test works on the one machine that the_pc() returns, so it is reset both before and after
// each test. Without that, vectors, palette entries or queued bytes left by one test would show up
// in the next. Observers and clocks that live on a test's stack are detached by the test itself.
class PcTest : public ::testing::Test {
protected:
    void SetUp() override { the_pc().reset(); }
    void TearDown() override { the_pc().reset(); }
    Pc& pc = the_pc();
};

// Builds the input registers of a software interrupt: function number in AH, argument in AL, and
// zero in all the rest.
REGS Ax(std::uint8_t ah, std::uint8_t al) {
    REGS r{};
    REGS_Set_AH(&r, ah);
    REGS_Set_AL(&r, al);
    return r;
}

// --- VGA DAC -------------------------------------------------------------

TEST_F(PcTest, DacIndexAdvancesAfterEveryThirdComponent) {
    pc.outp(0x3C8, 5);
    // Seven writes make two whole colours and the red of a third: 10, 20, 30 go to entry 5, 40,
    // 50, 60 to entry 6, and 1 to entry 7. The write counter counts single components, not
    // colours, hence 7.
    for (unsigned v : {10u, 20u, 30u, 40u, 50u, 60u, 1u}) pc.outp(0x3C9, v);
    EXPECT_EQ(pc.dac()[5], (machine::DacColor{10, 20, 30}));
    EXPECT_EQ(pc.dac()[6], (machine::DacColor{40, 50, 60}));
    EXPECT_EQ(pc.dac()[7].red, 1);
    EXPECT_EQ(pc.dac_writes(), 7u);
}

TEST_F(PcTest, DacKeepsSixBitsOfEachComponent) {
    pc.outp(0x3C8, 200);
    // Only the low six bits count: 0xFF gives 0x3F, 0x40 gives 0 and 0xBF gives 0x3F. Values are
    // cut, not clamped, or 0x40 would come out as 0x3F.
    for (unsigned v : {0xFFu, 0x40u, 0xBFu}) pc.outp(0x3C9, v);
    EXPECT_EQ(pc.dac()[200], (machine::DacColor{0x3F, 0x00, 0x3F}));
}

TEST_F(PcTest, DacIndexWrapsAndRestartsAtANewIndex) {
    pc.outp(0x3C8, 255);
    // The fourth byte lands in entry 0, because the index after 255 is 0. It also leaves entry 0
    // with only its red written, which sets up the next step.
    for (unsigned v : {1u, 2u, 3u, 4u}) pc.outp(0x3C9, v);
    EXPECT_EQ(pc.dac()[255], (machine::DacColor{1, 2, 3}));
    EXPECT_EQ(pc.dac()[0].red, 4);
    // A new write index starts again at the red component.
    pc.outp(0x3C8, 9);
    for (unsigned v : {7u, 8u, 9u}) pc.outp(0x3C9, v);
    EXPECT_EQ(pc.dac()[9], (machine::DacColor{7, 8, 9}));
}

// --- INT 10h, function 0 -------------------------------------------------

TEST_F(PcTest, Mode13ClearsTheFrameBufferAndLoadsTheDefaultPalette) {
    const machine::DacPalette power_on = pc.dac();
    EXPECT_EQ(power_on[15], (machine::DacColor{63, 63, 63}));  // bright white text colour
    // Fills one byte more than the frame buffer, so that a clear running past the end would be
    // seen in the extra byte.
    std::memset(pc.linear(machine::kFrameBufferAddress), 0xAB, machine::kFrameBufferSize + 1);
    pc.outp(0x3C8, 15);
    // Spoils entry 15, so that the comparison with the power-on palette holds only if the mode set
    // really reloads it.
    for (int i = 0; i < 3; ++i) pc.outp(0x3C9, 1);

    REGS in = Ax(0x00, 0x13), out{};
    pc.int386(0x10, &in, &out);

    EXPECT_EQ(pc.video_mode(), VideoMode::graphics);
    const std::uint8_t* fb = pc.frame_buffer();
    EXPECT_TRUE(std::all_of(fb, fb + machine::kFrameBufferSize, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(fb[machine::kFrameBufferSize], 0xAB);  // only the 64,000 bytes
    EXPECT_EQ(pc.dac(), power_on);
}

TEST_F(PcTest, Mode3IsTextModeAndBit7KeepsMemory) {
    REGS out{};
    REGS graphics = Ax(0x00, 0x13);
    pc.int386(0x10, &graphics, &out);
    // This pattern has to survive two mode sets: the change to text mode, which leaves graphics
    // memory alone, and the later return to graphics with bit 7 set.
    std::memset(pc.linear(machine::kFrameBufferAddress), 0x5C, machine::kFrameBufferSize);

    const machine::DacPalette power_on = pc.dac();
    pc.outp(0x3C8, 0);
    for (int i = 0; i < 3; ++i) pc.outp(0x3C9, 9);

    REGS text = Ax(0x00, 0x03);
    pc.int386(0x10, &text, &out);
    EXPECT_EQ(pc.video_mode(), VideoMode::text);
    EXPECT_EQ(pc.dac(), power_on);

    // 0x93 is 0x80 + 0x13: mode 13h with the bit that asks for memory not to be cleared.
    REGS keep = Ax(0x00, 0x93);
    pc.int386(0x10, &keep, &out);
    EXPECT_EQ(pc.video_mode(), VideoMode::graphics);
    EXPECT_EQ(pc.frame_buffer()[0], 0x5C);
    EXPECT_EQ(pc.frame_buffer()[machine::kFrameBufferSize - 1], 0x5C);
}

TEST_F(PcTest, ModeSetsReachTheObserver) {
    struct Modes : machine::Observer {
        std::vector<int> seen;
        void on_video_mode(int mode) override { seen.push_back(mode); }
    } observer;
    pc.set_observer(&observer);
    REGS out{};
    // 0x93 is reported as 0x13, since the observer is given the mode without the keep-memory bit.
    // Four calls therefore give three reports.
    for (std::uint8_t al : {0x13, 0x03, 0x93, 0x12}) {
        REGS in = Ax(0x00, al);
        pc.int386(0x10, &in, &out);
    }
    // 0x12 is a mode this card lacks: nothing happens.
    EXPECT_EQ(observer.seen, (std::vector<int>{0x13, 0x03, 0x13}));
    // The observer is a local variable and the machine outlives it, so it must be detached before
    // the test returns.
    pc.set_observer(nullptr);
}

// --- INT 21h, functions 35h and 25h --------------------------------------

TEST_F(PcTest, Int21ReadsVectorsIntoEsEbxAndSetsThemFromDsEdx) {
    // Function 35h takes the vector number in AL and answers in ES:EBX. Vector 9 is the keyboard's
    // and holds the BIOS handler after a reset.
    REGS get = Ax(0x35, 9), out{};
    pc.int386(0x21, &get, &out);
    EXPECT_EQ(out.cflag, 0u);
    EXPECT_EQ((FarPointer{out.es, out.ebx}), pc.bios_keyboard_handler());
    EXPECT_EQ(pc.vector(9), pc.bios_keyboard_handler());

    REGS set = Ax(0x25, 0x1C);
    set.ds = 0x1234;
    // A full 32-bit offset, so that a service keeping only the low 16 bits would be caught.
    set.edx = 0x56789ABC;
    pc.int386(0x21, &set, &out);
    EXPECT_EQ(pc.vector(0x1C), (FarPointer{0x1234, 0x56789ABC}));

    REGS again = Ax(0x35, 0x1C);
    pc.int386(0x21, &again, &out);
    EXPECT_EQ(out.es, 0x1234);
    EXPECT_EQ(out.ebx, 0x56789ABCu);
    EXPECT_EQ(pc.vector(9), pc.bios_keyboard_handler());  // nothing else moved
}

void Routine_A() {}

TEST_F(PcTest, DosVectorServicesRoundTripRoutines) {
    EXPECT_NE(pc.dos_getvect(9), nullptr);  // the BIOS's handler
    pc.dos_setvect(0x60, &Routine_A);
    EXPECT_EQ(pc.dos_getvect(0x60), &Routine_A);
    // The routine is also visible as a far pointer in the vector table, so both ways of reading a
    // vector see the same entry.
    EXPECT_NE(pc.vector(0x60), FarPointer{});
}

TEST_F(PcTest, AnEmptyVectorReadAndWrittenBackStaysEmpty) {
    // Saving and restoring a vector that held nothing must not invent one.
    const Interrupt_Routine saved = pc.dos_getvect(0x61);
    EXPECT_EQ(saved, nullptr);
    pc.dos_setvect(0x61, &Routine_A);
    // Writing back the null routine must store the empty far pointer, not an address that stands
    // for a null routine.
    pc.dos_setvect(0x61, saved);
    EXPECT_EQ(pc.vector(0x61), FarPointer{});
}

// --- Port 0x61 -----------------------------------------------------------

TEST_F(PcTest, PortBLatchesTheLastByteWritten) {
    EXPECT_EQ(pc.inp(0x61), 0u);
    pc.outp(0x61, 0x82);
    EXPECT_EQ(pc.inp(0x61), 0x82u);
    pc.outp(0x61, 0x102);  // an 8-bit port
    EXPECT_EQ(pc.inp(0x61), 0x02u);
    EXPECT_EQ(pc.port_b(), 0x02);
}

// --- The 8259 and the keyboard line --------------------------------------

// A keyboard handler for the tests: records what it reads, and sends the
// end of interrupt only when told to.
struct Probe {
    std::vector<unsigned> bytes;
    bool send_eoi = true;
    // The number of Probe_Routine calls now running. It goes up on entry and down on exit, so
    // max_depth above 1 would mean that one interrupt broke into another.
    int depth = 0;
    int max_depth = 0;
};
// Global because an interrupt routine takes no arguments and has no other way to reach its record.
Probe probe;

void Probe_Routine() {
    Pc& pc = the_pc();
    // Counted before interrupts are enabled, so that a nested call would already find this one
    // included.
    probe.max_depth = std::max(probe.max_depth, ++probe.depth);
    pc.enable_interrupts();  // as a real handler does at once
    probe.bytes.push_back(pc.inp(0x60));
    // Writing 0x20 to port 0x20 ends the interrupt at the controller. From here on the next queued
    // byte could be delivered, which makes the port read that follows the critical moment for
    // nesting.
    if (probe.send_eoi) pc.outp(0x20, 0x20);
    (void)pc.inp(0x21);  // more platform calls after the EOI
    --probe.depth;
}

// Puts Probe_Routine in place of the BIOS keyboard handler. The order in SetUp matters: the
// machine's reset restores the BIOS vector, so the probe has to be installed after it.
class KeyboardLineTest : public PcTest {
protected:
    void SetUp() override {
        PcTest::SetUp();
        probe = Probe{};
        pc.dos_setvect(machine::kKeyboardVector, &Probe_Routine);
    }
};

// Follows two bytes through the line. The first is delivered at the first platform call and stays
// in service because the probe sends no end of interrupt. The second then waits in the queue,
// however many platform calls are made, until the command on port 0x20 lets it through.
TEST_F(KeyboardLineTest, Irq1WaitsForTheEndOfInterrupt) {
    probe.send_eoi = false;
    pc.press_byte(0x1E);
    pc.press_byte(0x9E);
    EXPECT_TRUE(probe.bytes.empty());  // delivered only at a platform call
    pc.enable_interrupts();
    EXPECT_EQ(probe.bytes, (std::vector<unsigned>{0x1E}));
    EXPECT_TRUE(pc.irq1_in_service());
    for (int i = 0; i < 3; ++i) (void)pc.inp(0x61);
    EXPECT_EQ(probe.bytes.size(), 1u);
    EXPECT_EQ(pc.queued_bytes(), 1u);

    // This write is itself a platform call, so the second byte is delivered before it returns.
    pc.outp(0x20, 0x20);
    EXPECT_EQ(probe.bytes, (std::vector<unsigned>{0x1E, 0x9E}));
}

TEST_F(KeyboardLineTest, OtherCommandsAreNotAnEndOfInterrupt) {
    probe.send_eoi = false;
    pc.press_byte(0x1E);
    pc.press_byte(0x2C);
    pc.enable_interrupts();
    pc.outp(0x20, 0x0B);  // read in-service register, not an EOI
    // Port 0x21 is the interrupt mask. Unmasking everything does not end the interrupt in service
    // either.
    pc.outp(0x21, 0x00);
    EXPECT_EQ(probe.bytes.size(), 1u);
}

TEST_F(KeyboardLineTest, BytesArriveInOrderOnePerInterruptNeverNested) {
    const std::vector<unsigned> sent{0xE0, 0x48, 0xE0, 0xC8, 0x01, 0x81};
    for (unsigned b : sent) ASSERT_TRUE(pc.press_byte(static_cast<std::uint8_t>(b)));
    // This one call delivers all six bytes. Each waits for the previous handler to return, even
    // though that handler has already sent its end of interrupt and made another platform call.
    pc.enable_interrupts();
    EXPECT_EQ(probe.bytes, sent);
    EXPECT_EQ(probe.max_depth, 1);
    EXPECT_EQ(pc.queued_bytes(), 0u);
    EXPECT_FALSE(pc.irq1_in_service());
}

TEST_F(KeyboardLineTest, MaskedIrq1IsHeldBack) {
    // Bit 1 of the mask stands for IRQ 1. The byte stays queued while it is masked and is
    // delivered by the write that clears the bit, not lost.
    pc.outp(0x21, 0x02);
    pc.press_byte(0x1E);
    pc.enable_interrupts();
    EXPECT_TRUE(probe.bytes.empty());
    pc.outp(0x21, 0x00);
    EXPECT_EQ(probe.bytes, (std::vector<unsigned>{0x1E}));
}

TEST_F(KeyboardLineTest, AFullQueueLosesTheByte) {
    probe.send_eoi = false;
    // No platform call is made in this loop, so nothing is delivered and the queue really fills
    // up.
    for (std::size_t i = 0; i < machine::kKeyboardQueueSize; ++i) ASSERT_TRUE(pc.press_byte(1));
    EXPECT_FALSE(pc.press_byte(2));
    EXPECT_EQ(pc.queued_bytes(), machine::kKeyboardQueueSize);
}

TEST_F(PcTest, TheBiosHandlerTakesAndAcknowledgesEachByte) {
    EXPECT_EQ(pc.vector(machine::kKeyboardVector), pc.bios_keyboard_handler());
    pc.log_ports(true);
    for (std::uint8_t b : {0x1E, 0x9E, 0x01}) pc.press_byte(b);
    pc.enable_interrupts();
    EXPECT_EQ(pc.bios_keystrokes(), 3u);
    EXPECT_EQ(pc.queued_bytes(), 0u);
    EXPECT_FALSE(pc.irq1_in_service());
    using K = machine::PortAccess::Kind;
    const std::vector<machine::PortAccess> one{{K::in, 0x60, 0x1E}, {K::out, 0x20, 0x20}};
    // Three bytes with two port accesses each: a read of 0x60, then the acknowledgement to 0x20.
    ASSERT_EQ(pc.port_log().size(), 6u);
    EXPECT_EQ(std::vector(pc.port_log().begin(), pc.port_log().begin() + 2), one);
}

TEST_F(PcTest, ResetRestoresThePowerOnState) {
    REGS in = Ax(0x00, 0x13), out{};
    pc.int386(0x10, &in, &out);
    pc.dos_setvect(9, &Routine_A);
    pc.outp(0x61, 0x82);
    pc.press_byte(0x1E);
    *pc.linear(0x500) = 7;

    // The argument is the tick count to start from, while everything changed above must return to
    // its power-on value.
    pc.reset(1234);
    EXPECT_EQ(pc.video_mode(), VideoMode::text);
    EXPECT_EQ(pc.vector(9), pc.bios_keyboard_handler());
    EXPECT_EQ(pc.port_b(), 0);
    EXPECT_EQ(pc.queued_bytes(), 0u);
    EXPECT_EQ(*pc.linear(0x500), 0);
    EXPECT_EQ(pc.tick_count(), 1234u);
}

// --- The tick count ------------------------------------------------------

TEST_F(PcTest, TickCountWrapsToZeroAfter0x1800AFAndFlagsMidnight) {
    machine::VirtualClock clock;
    pc.reset(0x1800AE);
    pc.set_clock(&clock);
    EXPECT_EQ(*pc.linear(machine::kMidnightFlagAddress), 0);

    clock.advance(1);
    // 0x1800AF is the last count of a day. The first advance reaches it without touching the flag,
    // and the second goes to 0 and sets the flag.
    EXPECT_EQ(pc.load_dword(machine::kTickWordAddress), 0x1800AFu);
    EXPECT_EQ(*pc.linear(machine::kMidnightFlagAddress), 0);
    clock.advance(1);
    EXPECT_EQ(pc.load_dword(machine::kTickWordAddress), 0u);
    EXPECT_EQ(*pc.linear(machine::kMidnightFlagAddress), 1);
    clock.advance(5);
    EXPECT_EQ(pc.load_dword(machine::kTickWordAddress), 5u);
    // The clock is local to the test, so the machine must let go of it before it is destroyed.
    pc.set_clock(nullptr);
}

TEST_F(PcTest, ManyTicksAtOnceWrapModuloADay) {
    machine::VirtualClock clock;
    pc.reset(0x1800AF);
    pc.set_clock(&clock);
    // A day has 0x1800B0 ticks. Starting one short of that, a day plus 3 more makes two full days
    // and 2 ticks, so the count reads 2.
    clock.advance(machine::kTicksPerDay + 3);
    EXPECT_EQ(pc.load_dword(machine::kTickWordAddress), 2u);
    pc.set_clock(nullptr);
    // A starting count beyond a day is reduced in the same way: a day plus 7 becomes 7.
    pc.reset(machine::kTicksPerDay + 7);
    EXPECT_EQ(pc.tick_count(), 7u);
}

TEST_F(PcTest, TheThirdUnchangedReadWaitsForTheNextTick) {
    machine::VirtualClock clock;
    pc.reset(100);
    pc.set_clock(&clock);
    // A program that waits by polling the tick word would never finish on a virtual clock that
    // stands still. The third read in a row to find the same count therefore moves the clock to
    // the next tick: 100, 100, then 101 with the clock at 1.
    const auto read = [&] { return pc.load_dword(machine::kTickWordAddress); };
    EXPECT_EQ(read(), 100u);
    EXPECT_EQ(read(), 100u);
    EXPECT_EQ(read(), 101u);
    EXPECT_EQ(clock.now(), 1u);
    EXPECT_EQ(read(), 101u);
    // Reads elsewhere do not count, and a tick that passes starts over.
    (void)pc.load_dword(0x400);
    clock.advance(1);
    EXPECT_EQ(read(), 102u);
    EXPECT_EQ(read(), 102u);
    EXPECT_EQ(read(), 103u);
    pc.set_clock(nullptr);
}

TEST_F(PcTest, WaitingAtMidnightReachesZero) {
    pc.reset(0x1800AF);  // its own virtual clock
    // These two reads use up the unchanged ones, so the next read waits for a tick, and that tick
    // crosses midnight.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(pc.load_dword(machine::kTickWordAddress), 0x1800AFu);
    EXPECT_EQ(pc.load_dword(machine::kTickWordAddress), 0u);
}

TEST_F(PcTest, LoadDwordReadsLittleEndianMemory) {
    const std::uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
    std::memcpy(pc.linear(0x600), bytes, 4);
    EXPECT_EQ(pc.load_dword(0x600), 0x12345678u);
}

// Every byte the controller takes is told once, in order, whoever pressed
// it; a byte lost to a full queue is not; a scoped observer watches until
// it goes.
TEST_F(PcTest, TheObserverIsToldEachKeyByteTheControllerTakes) {
    struct Taken : machine::Observer {
        std::vector<std::uint8_t> bytes;
        void on_key_taken(std::uint8_t byte) override { bytes.push_back(byte); }
    } taken;
    {
        const machine::ScopedObserver observed(pc, taken);
        ASSERT_TRUE(pc.press_byte(0x1E));
        ASSERT_TRUE(pc.press_byte(0x9E));
        for (std::size_t i = 2; i < machine::kKeyboardQueueSize; ++i) ASSERT_TRUE(pc.press_byte(0x2C));
        EXPECT_FALSE(pc.press_byte(0x01));
        ASSERT_EQ(taken.bytes.size(), machine::kKeyboardQueueSize);
        EXPECT_EQ(taken.bytes[0], 0x1E);
        EXPECT_EQ(taken.bytes[1], 0x9E);
        EXPECT_EQ(taken.bytes.back(), 0x2C);
        pc.enable_interrupts();  // the BIOS handler takes them all
    }
    ASSERT_TRUE(pc.press_byte(0x39));
    EXPECT_EQ(taken.bytes.size(), machine::kKeyboardQueueSize);
}

TEST_F(PcTest, BytesQueuedByTheTickObserverArriveBeforeTheReadReturns) {
    struct Feeder : machine::Observer {
        std::vector<std::uint32_t> reads;
        void on_tick_read(std::uint32_t value) override {
            reads.push_back(value);
            // The byte is queued in the middle of load_dword and reaches the BIOS handler before
            // that call returns. No enable_interrupts is needed, since interrupts are on after a
            // reset.
            the_pc().press_byte(0x39);
        }
    } feeder;
    pc.set_observer(&feeder);
    (void)pc.load_dword(machine::kTickWordAddress);
    EXPECT_EQ(pc.bios_keystrokes(), 1u);
    EXPECT_EQ(feeder.reads, (std::vector<std::uint32_t>{0}));
    (void)pc.load_dword(0x400);  // not the tick word
    EXPECT_EQ(feeder.reads.size(), 1u);
    pc.set_observer(nullptr);
}

}  // namespace
