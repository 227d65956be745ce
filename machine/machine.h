// The emulated PC behind the platform API: 1 MiB of memory, the VGA's mode
// register and DAC, the BIOS video service and tick count, the 8259's
// keyboard line, the keyboard controller's data port, system control port B,
// the interrupt vector table and the DOS vector services. Each device is the
// least model that the program relies on.
//
// Devices run cooperatively: the clock catches up, and a waiting keyboard
// byte raises IRQ 1, only when the program calls into the platform. Nothing
// here depends on the host; a host supplies a Clock and may observe.
#ifndef FLYOVER_MACHINE_MACHINE_H
#define FLYOVER_MACHINE_MACHINE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/clock.h"
#include "machine/platform.h"

namespace machine {

inline constexpr std::uint32_t kMemorySize = 0x100000;
inline constexpr std::uint32_t kFrameBufferAddress = 0xA0000;
inline constexpr int kScreenWidth = 320;  // mode 0x13: 320 x 200, a byte a pixel
inline constexpr int kScreenHeight = 200;
inline constexpr std::size_t kFrameBufferSize = std::size_t{kScreenWidth} * kScreenHeight;
inline constexpr std::uint32_t kTickWordAddress = 0x46C;
inline constexpr std::uint32_t kMidnightFlagAddress = 0x470;
// The BIOS counts 0x1800B0 ticks a day: after 0x1800AF comes 0.
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;
inline constexpr int kKeyboardVector = 9;
inline constexpr std::size_t kKeyboardQueueSize = 1024;

struct FarPointer {
    std::uint16_t selector = 0;
    std::uint32_t offset = 0;
    friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

struct PortAccess {
    enum class Kind : std::uint8_t { in, out };
    Kind kind;
    std::uint16_t port;
    std::uint8_t value;
    friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

struct InterruptCall {
    int number;
    REGS in;
};

struct DacColor {
    std::uint8_t red = 0, green = 0, blue = 0;  // 6-bit, 0..63
    friend bool operator==(const DacColor&, const DacColor&) = default;
};
using DacPalette = std::array<DacColor, 256>;

// A DAC component as the monitor shows it: 6 bits widened to 8, the top
// bits repeated below so that 63 is full brightness.
constexpr std::uint8_t expand_dac(std::uint8_t six_bit) {
    const unsigned v = six_bit & 0x3Fu;
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// What a host may watch. Calls arrive inside platform calls of the program.
class Observer {
public:
    virtual ~Observer() = default;
    // The program read the tick word and gets `value`. Keyboard bytes queued
    // here reach the program before this read returns.
    virtual void on_tick_read(std::uint32_t value) { (void)value; }
    // INT 10h set a video mode.
    virtual void on_video_mode(int mode) { (void)mode; }
    // The keyboard controller took `byte` into its queue: every byte that
    // will reach port 0x60 passes here once, whoever pressed it.
    virtual void on_key_taken(std::uint8_t byte) { (void)byte; }
};

enum class VideoMode : std::uint8_t { text = 0x03, graphics = 0x13 };

class Pc {
public:
    Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // Back to power-on: memory zeroed, text mode, the BIOS keyboard handler
    // in vector 9, the tick count at `ticks_since_midnight`, a virtual clock.
    void reset(std::uint32_t ticks_since_midnight = 0);

    // Host wiring (not owned; must outlive their use).
    void set_clock(Clock* clock);
    void set_observer(Observer* observer) { observer_ = observer; }

    // Keyboard: a byte for port 0x60. Delivered with IRQ 1 at the next
    // platform call once the previous one is acknowledged. False when the
    // controller's queue is full and the byte is lost; a byte taken is told
    // to the observer.
    bool press_byte(std::uint8_t byte);
    std::size_t queued_bytes() const { return keyboard_.count; }
    std::uint64_t bios_keystrokes() const { return keyboard_.bios_keystrokes; }

    // Displays and tests look at the hardware state.
    VideoMode video_mode() const { return vga_.mode; }
    const DacPalette& dac() const { return vga_.dac; }
    std::uint64_t dac_writes() const { return vga_.writes; }
    const std::uint8_t* frame_buffer() const { return memory_.data() + kFrameBufferAddress; }
    std::uint32_t tick_count() const;
    std::uint8_t port_b() const { return keyboard_.port_b; }
    bool irq1_in_service() const { return pic_.irq1_in_service; }
    FarPointer vector(int number) const { return vectors_.at(static_cast<std::size_t>(number)); }
    FarPointer bios_keyboard_handler() const { return bios_keyboard_; }

    // Optional logs for tests.
    void log_ports(bool on) {
        logs_.ports_on = on;
        logs_.ports.clear();
    }
    void log_interrupts(bool on) {
        logs_.interrupts_on = on;
        logs_.interrupts.clear();
    }
    const std::vector<PortAccess>& port_log() const { return logs_.ports; }
    const std::vector<InterruptCall>& interrupt_log() const { return logs_.interrupts; }

    // The platform API's implementations.
    void outp(unsigned port, unsigned value);
    unsigned inp(unsigned port);
    void int386(int number, const REGS* in, REGS* out);
    Interrupt_Routine dos_getvect(int vector);
    void dos_setvect(int vector, Interrupt_Routine routine);
    void enable_interrupts();
    unsigned char* linear(std::uint32_t address);
    std::uint32_t load_dword(std::uint32_t address);

private:
    FarPointer address_of(Interrupt_Routine routine);
    Interrupt_Routine routine_at(FarPointer pointer) const;
    void catch_up_clock();
    void deliver_interrupts();
    void end_platform_call();
    void set_video_mode(std::uint8_t al);
    void load_default_palette();
    void bios_video(const REGS& in, REGS& out);
    void dos_services(const REGS& in, REGS& out);
    static void bios_keyboard_routine();

    std::array<std::uint8_t, kMemorySize> memory_{};
    std::array<FarPointer, 256> vectors_{};
    std::vector<Interrupt_Routine> code_;  // offset / 16 -> routine
    FarPointer bios_keyboard_;

    VirtualClock own_clock_;
    Clock* clock_ = &own_clock_;
    Observer* observer_ = nullptr;

    // Each device's state with its power-on values, so that reset() is one
    // assignment per device.
    struct TickWatch {
        std::uint64_t clock_seen = 0;  // the host clock's count at the last catch-up
        std::uint32_t last_read = 0;   // the tick word at the program's last read of it
        int reads_of_last = 0;         // how many reads running found that value
    };
    struct Vga {
        VideoMode mode = VideoMode::text;
        DacPalette dac{};
        std::uint8_t write_index = 0;
        int component = 0;  // 0 red, 1 green, 2 blue
        std::uint64_t writes = 0;
    };
    struct KeyboardController {
        std::uint8_t port_b = 0;  // system control port 0x61
        std::uint8_t output = 0;  // the byte port 0x60 reads
        std::array<std::uint8_t, kKeyboardQueueSize> queue{};
        std::size_t head = 0;
        std::size_t count = 0;
        std::uint64_t bios_keystrokes = 0;
    };
    struct InterruptController {
        std::uint8_t mask = 0;
        bool irq1_in_service = false;
    };
    struct Cpu {
        int interrupt_depth = 0;
        bool interrupts_enabled = true;
    };
    struct Logs {
        bool ports_on = false;
        bool interrupts_on = false;
        std::vector<PortAccess> ports;
        std::vector<InterruptCall> interrupts;
    };

    TickWatch ticks_;
    Vga vga_;
    KeyboardController keyboard_;
    InterruptController pic_;
    Cpu cpu_;
    Logs logs_;
};

// An observer watching a machine for as long as this lives: attached on
// construction, and the machine has none once it goes.
class ScopedObserver {
public:
    ScopedObserver(Pc& pc, Observer& observer) : pc_(pc) { pc_.set_observer(&observer); }
    ~ScopedObserver() { pc_.set_observer(nullptr); }
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

private:
    Pc& pc_;
};

// The one emulated machine that the platform API drives. Its memory never
// moves, so linear addresses taken once stay valid for the process.
Pc& the_pc();

}  // namespace machine

#endif
