/*
 * Runs the emulated PC inside the calls the program makes into it. The Platform_ functions at the
 * end forward to the one Pc, and apart from linear() each of these calls finishes in
 * end_platform_call(), where a waiting key byte may run the installed handler. The handler may
 * call back into the same functions, so the state in cpu_ and pic_ keeps it from nesting. Handlers
 * are host function pointers; address_of() and routine_at() translate between them and the
 * selector:offset pairs in the vector table. load_dword() brings the tick word up to the clock
 * before reading.
 */
#include "machine/machine.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace machine {

namespace {

constexpr std::uint16_t kProgramCodeSelector = 0x0008;
constexpr std::uint16_t kBiosCodeSelector = 0xF000;
constexpr std::uint32_t kRoutineAlignment = 16;

constexpr std::uint32_t kTextBufferAddress = 0xB8000;
constexpr std::size_t kTextBufferCells = 80 * 25;

constexpr std::uint8_t kPicEndOfInterrupt = 0x20;
constexpr std::uint8_t kIrq1MaskBit = 0x02;

}  // namespace

std::uint64_t RealClock::ticks_at(Steady::time_point t) const {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(t - start_).count();
    // A time before the start counts as tick 0; cast to unsigned it would become a huge count.
    if (ns <= 0) return 0;
    return ticks_in_nanoseconds(static_cast<std::uint64_t>(ns));
}

RealClock::Steady::time_point RealClock::due(std::uint64_t tick) const {
    using namespace std::chrono;
    // The first nanosecond at which ticks_at() reaches `tick`.
    const auto ns = static_cast<std::int64_t>(nanoseconds_to_tick(tick));
    return start_ + nanoseconds(ns);
}

void RealClock::idle_until(std::uint64_t tick) { std::this_thread::sleep_until(due(tick)); }

Pc::Pc() {
    code_.reserve(16);
    reset();
}

// Built on the first call. The constructor's reset() only stores the keyboard routine's address
// and must not run it, because that routine calls the_pc() and re-entering this initialisation is
// undefined.
Pc& the_pc() {
    static Pc pc;
    return pc;
}

void Pc::reset(std::uint32_t ticks_since_midnight) {
    memory_.fill(0);
    code_.clear();
    vectors_.fill(FarPointer{});
    bios_keyboard_ = address_of(&Pc::bios_keyboard_routine);
    vectors_[kKeyboardVector] = bios_keyboard_;

    own_clock_ = VirtualClock{};
    clock_ = &own_clock_;
    observer_ = nullptr;

    ticks_ = TickWatch{};
    vga_ = Vga{};
    load_default_palette();
    keyboard_ = KeyboardController{};
    pic_ = InterruptController{};
    cpu_ = Cpu{};
    logs_ = Logs{};

    const std::uint32_t start = ticks_since_midnight % kTicksPerDay;
    std::memcpy(memory_.data() + kTickWordAddress, &start, sizeof start);
}

void Pc::set_clock(Clock* clock) {
    clock_ = clock ? clock : &own_clock_;
    // Starts counting from the new clock's present value, so the difference between two clocks is
    // not taken for elapsed ticks.
    ticks_.clock_seen = clock_->now();
}

std::uint32_t Pc::tick_count() const {
    std::uint32_t value;
    std::memcpy(&value, memory_.data() + kTickWordAddress, sizeof value);
    return value;
}

// The BIOS timer interrupt, for every tick that has passed since the last
// bus access: count, and at midnight start again from 0 and flag the day.
void Pc::catch_up_clock() {
    const std::uint64_t now = clock_->now();
    // A clock that stands still or reads lower than before changes nothing; the unsigned
    // difference would wrap to a huge count.
    if (now <= ticks_.clock_seen) return;
    const std::uint64_t elapsed = now - ticks_.clock_seen;
    ticks_.clock_seen = now;
    // Summed in 64 bits before the wrap. At 0x1800AF with 2 ticks elapsed the total is 0x1800B1,
    // so the word becomes 1 and the midnight flag is set; several days at once still set the flag
    // to just 1.
    const std::uint64_t total = std::uint64_t{tick_count()} + elapsed;
    const auto value = static_cast<std::uint32_t>(total % kTicksPerDay);
    std::memcpy(memory_.data() + kTickWordAddress, &value, sizeof value);
    if (total >= kTicksPerDay) memory_[kMidnightFlagAddress] = 1;
}

bool Pc::press_byte(std::uint8_t byte) {
    if (keyboard_.count == keyboard_.queue.size()) return false;
    // The ring's free end: with head at 1000 and 30 bytes waiting, 1030 % 1024 puts the byte in
    // slot 6.
    keyboard_.queue[(keyboard_.head + keyboard_.count) % keyboard_.queue.size()] = byte;
    ++keyboard_.count;
    if (observer_) observer_->on_key_taken(byte);
    return true;
}

// IRQ 1 for each waiting byte, one at a time: the 8259 raises it again only
// after the handler's end of interrupt. Never nested inside a handler.
void Pc::deliver_interrupts() {
    while (cpu_.interrupt_depth == 0 && cpu_.interrupts_enabled && !pic_.irq1_in_service &&
           (pic_.mask & kIrq1MaskBit) == 0 && keyboard_.count > 0) {
        keyboard_.output = keyboard_.queue[keyboard_.head];
        keyboard_.head = (keyboard_.head + 1) % keyboard_.queue.size();
        --keyboard_.count;
        pic_.irq1_in_service = true;
        const Interrupt_Routine routine = routine_at(vectors_[kKeyboardVector]);
        if (!routine) return;  // a vector into nowhere: the line stays in service
        // The handler's own port calls end in deliver_interrupts() too; the raised depth makes
        // those inner calls return at once, and this loop takes the next byte after the handler is
        // done.
        ++cpu_.interrupt_depth;
        cpu_.interrupts_enabled = false;  // the CPU enters with IF clear
        routine();
        cpu_.interrupts_enabled = true;  // IRET restores the flags
        --cpu_.interrupt_depth;
    }
}

void Pc::end_platform_call() { deliver_interrupts(); }

// A routine seen before gets its old pointer again. The index is taken before push_back, when the
// end position equals the slot the new entry will occupy: a third routine has index 2 and offset
// 48.
FarPointer Pc::address_of(Interrupt_Routine routine) {
    if (!routine) return FarPointer{};  // an empty vector stays 0:0
    const auto it = std::find(code_.begin(), code_.end(), routine);
    const auto index = static_cast<std::uint32_t>(it - code_.begin());
    if (it == code_.end()) code_.push_back(routine);
    const std::uint16_t selector = routine == &Pc::bios_keyboard_routine ? kBiosCodeSelector : kProgramCodeSelector;
    return FarPointer{selector, (index + 1) * kRoutineAlignment};
}

Interrupt_Routine Pc::routine_at(FarPointer pointer) const {
    // Undoes address_of() by the offset alone, ignoring the selector: 48 gives index 2, while 0,
    // 50 or an offset past the last routine gives null.
    if (pointer.offset == 0 || pointer.offset % kRoutineAlignment != 0) return nullptr;
    const std::size_t index = pointer.offset / kRoutineAlignment - 1;
    if (index >= code_.size()) return nullptr;
    return code_[index];
}

// The BIOS's own keyboard handler: takes the byte and acknowledges it.
void Pc::bios_keyboard_routine() {
    Pc& pc = the_pc();
    (void)pc.inp(0x60);
    ++pc.keyboard_.bios_keystrokes;
    pc.outp(0x20, kPicEndOfInterrupt);
}

void Pc::outp(unsigned port, unsigned value) {
    const auto byte = static_cast<std::uint8_t>(value);
    if (logs_.ports_on) logs_.ports.push_back({PortAccess::Kind::out, static_cast<std::uint16_t>(port), byte});
    switch (port) {
    case 0x20:
        if (byte == kPicEndOfInterrupt) pic_.irq1_in_service = false;
        break;
    case 0x21: pic_.mask = byte; break;
    case 0x61: keyboard_.port_b = byte; break;
    case 0x3C8:
        vga_.write_index = byte;
        vga_.component = 0;
        break;
    case 0x3C9: {
        DacColor& c = vga_.dac[vga_.write_index];
        const std::uint8_t six = byte & 0x3F;
        if (vga_.component == 0) c.red = six;
        else if (vga_.component == 1) c.green = six;
        else c.blue = six;
        ++vga_.writes;
        if (++vga_.component == 3) {
            vga_.component = 0;
            // Three writes complete a colour and move on to the next entry, so a whole palette
            // needs the index set just once; the 8-bit index wraps from 255 to 0 and stays within
            // the table.
            ++vga_.write_index;
        }
        break;
    }
    default: break;
    }
    end_platform_call();
}

unsigned Pc::inp(unsigned port) {
    std::uint8_t byte = 0xFF;
    switch (port) {
    case 0x21: byte = pic_.mask; break;
    case 0x60: byte = keyboard_.output; break;
    case 0x61: byte = keyboard_.port_b; break;
    default: break;
    }
    if (logs_.ports_on) logs_.ports.push_back({PortAccess::Kind::in, static_cast<std::uint16_t>(port), byte});
    // An interrupt delivered here may put a new byte in the output register, but the value to
    // return has already been taken.
    end_platform_call();
    return byte;
}

void Pc::int386(int number, const REGS* in, REGS* out) {
    // Working on a copy lets `in` and `out` be the same record, as dos_getvect() passes them, and
    // hands back unchanged whatever registers the service does not set.
    REGS result = *in;
    if (logs_.interrupts_on) logs_.interrupts.push_back({number, *in});
    if (number == 0x10) bios_video(*in, result);
    else if (number == 0x21) dos_services(*in, result);
    *out = result;
    end_platform_call();
}

void Pc::bios_video(const REGS& in, REGS& out) {
    if (REGS_AH(&in) == 0x00) set_video_mode(REGS_AL(&in));
    out.cflag = 0;
}

// INT 21h: 35h reads a vector into ES:EBX, 25h sets it from DS:EDX.
void Pc::dos_services(const REGS& in, REGS& out) {
    const std::size_t vector = REGS_AL(&in);
    switch (REGS_AH(&in)) {
    case 0x35:
        out.es = vectors_[vector].selector;
        out.ebx = vectors_[vector].offset;
        out.cflag = 0;
        break;
    case 0x25:
        vectors_[vector] = FarPointer{in.ds, in.edx};
        out.cflag = 0;
        break;
    default: out.cflag = 1; break;
    }
}

void Pc::set_video_mode(std::uint8_t al) {
    // Bit 7 asks for the mode change without clearing: 0x93 selects mode 0x13 and leaves the frame
    // buffer as it was.
    const bool keep_memory = (al & 0x80) != 0;
    const std::uint8_t number = al & 0x7F;
    if (number == 0x13) {
        vga_.mode = VideoMode::graphics;
        if (!keep_memory) std::memset(memory_.data() + kFrameBufferAddress, 0, kFrameBufferSize);
    } else if (number == 0x03) {
        vga_.mode = VideoMode::text;
        if (!keep_memory) {
            for (std::size_t i = 0; i < kTextBufferCells; ++i) {
                memory_[kTextBufferAddress + 2 * i] = ' ';
                memory_[kTextBufferAddress + 2 * i + 1] = 0x07;
            }
        }
    } else {
        return;  // a mode this card does not have
    }
    load_default_palette();
    if (observer_) observer_->on_video_mode(number);
}

// The card's power-on colours: the 16 text colours, 16 greys, then rings of
// hues at three saturations and three brightnesses; the last 8 are black.
void Pc::load_default_palette() {
    static constexpr std::uint8_t text[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; ++i) vga_.dac[i] = {text[i][0], text[i][1], text[i][2]};
    for (int i = 0; i < 16; ++i) {
        const auto g = static_cast<std::uint8_t>(i * 63 / 15);
        vga_.dac[16 + i] = {g, g, g};
    }
    int index = 32;
    // Three brightnesses by three low levels by 24 hues make 216 entries, filling 32 to 247. For
    // brightness 28 the low levels are 0, 14 and 21.
    for (const int bright : {63, 28, 16}) {
        for (const int low : {0, bright / 2, bright * 3 / 4}) {
            // 24 hues around the wheel, from `low` to `bright` per component.
            for (int h = 0; h < 24; ++h) {
                // One component's curve over the wheel: high, falling over 4 steps, low for 8,
                // rising over 4, high again. Green and blue read it shifted by 16 and 8. With
                // bright 63 and low 0, h = 0 gives red {63, 0, 0}, h = 4 yellow {63, 63, 0} and h
                // = 6 {32, 63, 0}.
                auto ramp = [&](int phase) {
                    const int p = (h + phase) % 24;
                    int v;
                    if (p < 4) v = bright;
                    else if (p < 8) v = bright - (bright - low) * (p - 4) / 4;
                    else if (p < 16) v = low;
                    else if (p < 20) v = low + (bright - low) * (p - 16) / 4;
                    else v = bright;
                    return static_cast<std::uint8_t>(v);
                };
                if (index < 248) vga_.dac[static_cast<std::size_t>(index)] = {ramp(0), ramp(16), ramp(8)};
                ++index;
            }
        }
    }
    for (int i = 248; i < 256; ++i) vga_.dac[static_cast<std::size_t>(i)] = {};
}

Interrupt_Routine Pc::dos_getvect(int vector) {
    REGS regs{};
    REGS_Set_AH(&regs, 0x35);
    REGS_Set_AL(&regs, static_cast<std::uint8_t>(vector));
    int386(0x21, &regs, &regs);
    return routine_at(FarPointer{regs.es, regs.ebx});
}

void Pc::dos_setvect(int vector, Interrupt_Routine routine) {
    const FarPointer target = address_of(routine);
    REGS regs{};
    REGS_Set_AH(&regs, 0x25);
    REGS_Set_AL(&regs, static_cast<std::uint8_t>(vector));
    regs.ds = target.selector;
    regs.edx = target.offset;
    int386(0x21, &regs, &regs);
}

void Pc::enable_interrupts() {
    // A byte held back by a clear flag is delivered before this returns, except inside a handler,
    // where the depth still blocks it.
    cpu_.interrupts_enabled = true;
    end_platform_call();
}

// A raw pointer into memory: reads through it do not catch up the clock or deliver keys, so a wait
// for the tick must use load_dword(). Addresses wrap at 1 MiB, 0x100010 to 0x10.
unsigned char* Pc::linear(std::uint32_t address) { return memory_.data() + (address % kMemorySize); }

// A read of the tick word that finds the count unchanged for the third time
// running is a program waiting for the next tick: let the clock idle there.
std::uint32_t Pc::load_dword(std::uint32_t address) {
    address %= kMemorySize - 3;
    catch_up_clock();
    if (address == kTickWordAddress) {
        if (tick_count() == ticks_.last_read && ticks_.reads_of_last >= 2) {
            // The target is in the clock's own count, not the BIOS word, which restarts at
            // midnight and may have begun at any time of day.
            clock_->idle_until(ticks_.clock_seen + 1);
            catch_up_clock();
        }
    }
    std::uint32_t value;
    std::memcpy(&value, memory_.data() + address, sizeof value);
    if (address == kTickWordAddress) {
        if (value == ticks_.last_read && ticks_.reads_of_last > 0) {
            ++ticks_.reads_of_last;
        } else {
            ticks_.last_read = value;
            ticks_.reads_of_last = 1;
        }
        if (observer_) observer_->on_tick_read(value);
    }
    end_platform_call();
    return value;
}

}  // namespace machine

// The platform API, on the one machine.
void Platform_Outp(unsigned port, unsigned value) { machine::the_pc().outp(port, value); }
unsigned Platform_Inp(unsigned port) { return machine::the_pc().inp(port); }
void Platform_Int386(int n, const REGS* in, REGS* out) { machine::the_pc().int386(n, in, out); }
Interrupt_Routine Platform_Dos_Getvect(int vector) { return machine::the_pc().dos_getvect(vector); }
void Platform_Dos_Setvect(int vector, Interrupt_Routine routine) { machine::the_pc().dos_setvect(vector, routine); }
void Platform_Enable(void) { machine::the_pc().enable_interrupts(); }
unsigned char* Platform_Linear(std::uint32_t address) { return machine::the_pc().linear(address); }
std::uint32_t Platform_Load_Dword(std::uint32_t address) { return machine::the_pc().load_dword(address); }
