// The keyboard driver: its port traffic, its table, its installation.
#include "machine/machine.h"
#include "program/pc/pc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using machine::the_pc;
using K = machine::PortAccess::Kind;

// Only entries that aren't zero go into the map, under their scan code, so comparing the result
// with an expected map also proves that the other entries of the 128 are zero.
std::map<int, int> Held_Keys() {
    std::map<int, int> held;
    for (int i = 0; i < 128; ++i)
        if (int v = keyboard_state[i].load(); v != 0) held[i] = v;
    return held;
}

// Bytes from the keyboard, each delivered with its own interrupt.
void Press(const std::vector<std::uint8_t>& bytes) {
    // A failed ASSERT here returns from Press alone; the calling test goes on. The queue must be
    // empty at the end, or the caller would read the table before the last byte had been handled.
    for (std::uint8_t b : bytes) ASSERT_TRUE(the_pc().press_byte(b));
    Platform_Enable();
    ASSERT_EQ(the_pc().queued_bytes(), 0u);
}

class KeyboardTest : public ::testing::Test {
protected:
    // The reset comes first because the install saves whatever handler vector 9 holds at that
    // moment, and TearDown puts that one back.
    void SetUp() override {
        the_pc().reset();
        Keyboard_Install_Driver();
    }
    void TearDown() override {
        Keyboard_Remove_Driver();
        the_pc().reset();
    }
};

TEST_F(KeyboardTest, TheHandlerAcknowledgesTheKeyboardAndTheController) {
    // The three values start with bits 1 and 7 both clear (0x10, 0x00) or both set (0x83). For
    // 0x10 the handler writes 0x92, then 0x12.
    for (unsigned port_b : {0x10u, 0x83u, 0x00u}) {
        SCOPED_TRACE(port_b);
        Platform_Outp(0x61, port_b);
        // The log has to start empty here: the write to 0x61 above and the 0x9E that ends the
        // round before must not count.
        the_pc().log_ports(true);
        Press({0x1E});
        const auto v = std::uint8_t(port_b | 0x82);
        const std::vector<machine::PortAccess> expected{{K::in, 0x60, 0x1E},
                                                        {K::in, 0x61, std::uint8_t(port_b)},
                                                        {K::out, 0x61, v},
                                                        {K::out, 0x61, std::uint8_t(v & 0x7F)},
                                                        {K::out, 0x20, 0x20}};
        EXPECT_EQ(the_pc().port_log(), expected);
        EXPECT_EQ(the_pc().port_b(), v & 0x7F);  // bit 1 stays set
        EXPECT_EQ(raw_scan_code, 0x1E);
        // key_bits keeps the first value written, with bit 7 set, not the one the port ends with:
        // 0x92 against 0x12.
        EXPECT_EQ(key_bits, v);
        EXPECT_FALSE(the_pc().irq1_in_service());
        Press({0x9E});
    }
}

struct TableCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::map<int, int> held;
};

// GoogleTest finds this by the argument's namespace and prints the case's name in place of its raw
// content.
void PrintTo(const TableCase& table, std::ostream* os) { *os << table.name; }

class KeyboardTableTest : public KeyboardTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(KeyboardTableTest, TheTableFollowsMakeAndBreakCodes) {
    Press(GetParam().bytes);
    EXPECT_EQ(Held_Keys(), GetParam().held);
}

// The low seven bits choose the entry and bit 7 clears it, so 0x9E releases 0x1E, entry 30. An
// entry is 0 or 1, not a count: one break undoes three makes. The prefix 0xE0 is taken as one more
// break code, for entry 0x60, which is why a prefixed release also clears a key pressed without
// the prefix.
const TableCase kTableCases[] = {
    {"Make", {0x1E}, {{30, 1}}},
    {"MakeThenBreak", {0x1E, 0x9E}, {}},
    {"RepeatedMakeThenOneBreak", {0x48, 0x48, 0x48, 0xC8}, {}},
    {"RepeatedMakeStaysHeld", {0x48, 0x48, 0x48}, {{72, 1}}},
    {"BreakNeverPressed", {0x9E, 0x81}, {}},
    {"TwoKeysReleaseOne", {0x1E, 0x2C, 0x9E}, {{44, 1}}},
    {"PrefixedUpArrowPress", {0xE0, 0x48}, {{72, 1}}},
    {"PrefixedUpArrowRelease", {0xE0, 0x48, 0xE0, 0xC8}, {}},
    {"KeypadPressPrefixedRelease", {0x48, 0xE0, 0xC8}, {}},
    {"PrefixClearsEntry96Only", {0x60, 0x48, 0xE0}, {{72, 1}}},
    {"ZeroSetsEntry0", {0x00}, {{0, 1}}},
    {"EightyClearsEntry0", {0x00, 0x80}, {}},
    {"HighestCodes", {0x7F, 0xFF, 0x7F}, {{127, 1}}},
    {"Escape", {0x01}, {{1, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Bytes, KeyboardTableTest, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) { return info.param.name; });

TEST(KeyboardInstallTest, InstallClearsTheTableAndTakesVector9ThroughDos) {
    the_pc().reset();
    // Every entry is set first, so an install that left any of them alone would fail the check for
    // an empty table.
    for (auto& entry : keyboard_state) entry.store(1);
    const machine::FarPointer bios = the_pc().bios_keyboard_handler();
    // Looked up before the logging starts, so this call can't be counted among the two expected of
    // the install.
    const Interrupt_Routine bios_routine = Platform_Dos_Getvect(9);
    ASSERT_NE(bios_routine, nullptr);
    the_pc().log_interrupts(true);
    Keyboard_Install_Driver();

    EXPECT_TRUE(Held_Keys().empty());
    const auto& calls = the_pc().interrupt_log();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].number, 0x21);
    // AH 0x35 asks DOS for a vector and AH 0x25 sets one, with AL the number 9. The old handler
    // must be read before it is replaced.
    EXPECT_EQ(calls[0].in.eax & 0xFFFF, 0x3509u);
    EXPECT_EQ(calls[1].number, 0x21);
    EXPECT_EQ(calls[1].in.eax & 0xFFFF, 0x2509u);
    EXPECT_EQ(Old_Keyboard_ISR, bios_routine);
    EXPECT_NE(the_pc().vector(9), bios);
    EXPECT_EQ((machine::FarPointer{calls[1].in.ds, calls[1].in.edx}), the_pc().vector(9));
    EXPECT_EQ(Platform_Dos_Getvect(9), &Keyboard_Driver);

    Keyboard_Remove_Driver();
    EXPECT_EQ(the_pc().vector(9), bios);
    the_pc().reset();
}

TEST(KeyboardInstallTest, WhileInstalledNoByteReachesTheBios) {
    the_pc().reset();
    Keyboard_Install_Driver();
    Press({0x1E, 0x9E, 0x2C, 0x01});
    EXPECT_EQ(the_pc().bios_keystrokes(), 0u);
    EXPECT_EQ(Held_Keys(), (std::map<int, int>{{1, 1}, {44, 1}}));

    Keyboard_Remove_Driver();
    EXPECT_EQ(the_pc().vector(9), the_pc().bios_keyboard_handler());
    // The table keeps its last content and no longer changes.
    Press({0xAC, 0x81, 0x1E});
    EXPECT_EQ(the_pc().bios_keystrokes(), 3u);
    EXPECT_EQ(Held_Keys(), (std::map<int, int>{{1, 1}, {44, 1}}));
    the_pc().reset();
}

TEST(KeyboardInstallTest, RemovalPutsBackWhateverHandlerWasThere) {
    // A member function of a local class can't use the test's automatic variables, so the counter
    // is static, and it is zeroed by hand in case the test runs repeatedly.
    static int calls = 0;
    calls = 0;
    struct Other {
        static void Routine() {
            ++calls;
            (void)Platform_Inp(0x60);
            Platform_Outp(0x20, 0x20);
        }
    };
    the_pc().reset();
    Platform_Dos_Setvect(9, &Other::Routine);
    const machine::FarPointer before = the_pc().vector(9);
    Keyboard_Install_Driver();
    EXPECT_EQ(Old_Keyboard_ISR, &Other::Routine);
    Press({0x1E});
    EXPECT_EQ(calls, 0);
    Keyboard_Remove_Driver();
    EXPECT_EQ(the_pc().vector(9), before);
    Press({0x9E});
    EXPECT_EQ(calls, 1);
    // Entry 30 is still held because the break code went to the other handler, not to the driver.
    EXPECT_EQ(keyboard_state[30].load(), 1);
    the_pc().reset();
}

}  // namespace
