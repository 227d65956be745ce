// The soak's pieces, shared by the soak test and its benchmark: a seeded
// terrain, a seeded storm of key bytes, and an observer that feeds the storm
// before each frame, presses Escape after the last one and checks the view
// between frames.
#ifndef FLYOVER_TESTS_SOAK_STORM_H
#define FLYOVER_TESTS_SOAK_STORM_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "program/frame/game.h"
#include "host/run/run.h"
#include "machine/machine.h"
#include "tests/support/bmp.h"

namespace soak {

constexpr std::uint64_t kMemoryBaselineFrame = 10'000;
constexpr long kFlatMemoryKiB = 1024;

// Peak resident set size so far, in KiB (VmHWM).
inline long Peak_Resident_KiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Seeded rolling hills with a little grain: heights 0..255, colours from
// the heights.
inline void Write_Terrain(const testing_support::TempDir& dir) {
    std::mt19937 rng(20240611);
    std::array<int, 3> phase{};
    for (int& p : phase) p = int(rng() % 512);
    const auto height = [&](int x, int y) {
        const int a = (x * 3 + phase[0]) % 512, b = (y * 5 + phase[1]) % 512, c = (x + y + phase[2]) % 512;
        const int wave = (a < 256 ? a : 511 - a) + (b < 256 ? b : 511 - b) + (c < 256 ? c : 511 - c);
        const int grain = int((std::uint32_t(x * 7919 + y * 104729) * 2654435761u) >> 29);
        return std::min(255, wave / 3 + grain);
    };
    testing_support::write_file(dir / "height.bmp", testing_support::make_map(height));
    testing_support::write_file(dir / "color.bmp",
                                testing_support::make_map([&](int x, int y) { return 16 + height(x, y) / 2; }));
}

constexpr std::uint8_t kEscape = 0x01;
constexpr std::uint8_t kLeft = 0x4B, kPgUp = 0x49, kPgDn = 0x51;
constexpr std::array<std::uint8_t, 9> kFlightKeys = {0x4B, 0x4D, 0x1E, 0x2C, 0x48, 0x50, 0x49, 0x51, 0x39};

// The bytes due before each frame, from a seeded generator. Nothing here
// allocates once the run has begun.
class KeyStorm {
public:
    explicit KeyStorm(std::uint32_t seed) : rng_(seed) {}

    // Frames of the pitch excursion: Left (autopilot off) with Page Up,
    // then Page Down for twice as long.
    static constexpr std::uint64_t kSweepStart = 2;
    static constexpr std::uint64_t kClimbStart = 400;
    static constexpr std::uint64_t kClimbFrames = 15'000;
    static constexpr std::uint64_t kDiveFrames = 30'000;
    static constexpr std::uint64_t kExcursionEnd = kClimbStart + kClimbFrames + kDiveFrames;

    // Fills `out` with the bytes for `frame`; returns their number.
    std::size_t bytes_for(std::uint64_t frame, std::array<std::uint8_t, 256>& out) {
        count_ = 0;
        out_ = &out;
        if (frame >= kSweepStart && frame < kSweepStart + 256) {
            // Every byte value once, one a frame (Escape's make only at the end).
            const auto value = static_cast<std::uint8_t>(frame - kSweepStart);
            if (value != kEscape) put(value);
        } else if (frame == kClimbStart) {
            release_everything();
            put(kLeft);
            put(kPgUp);
        } else if (frame == kClimbStart + kClimbFrames) {
            put(kPgUp | 0x80);
            put(kPgDn);
        } else if (frame == kExcursionEnd) {
            put(kPgDn | 0x80);
            put(kLeft | 0x80);
        } else if (frame > kExcursionEnd || frame < kClimbStart) {
            storm(frame);
        }
        return count_;
    }

    const std::array<bool, 256>& seen() const { return seen_; }

private:
    struct Hold {
        std::uint8_t make = 0;
        std::uint64_t until = 0;  // 0: free
    };

    void put(std::uint8_t byte) {
        if (count_ < out_->size()) {
            (*out_)[count_++] = byte;
            seen_[byte] = true;
        }
    }

    void release_everything() {
        for (int code = 2; code < 128; ++code) put(static_cast<std::uint8_t>(code | 0x80));
        for (Hold& hold : holds_) hold = Hold{};
    }

    std::uint8_t random_byte() {
        const auto byte = static_cast<std::uint8_t>(rng_() & 0xFF);
        return byte == kEscape ? std::uint8_t(kEscape | 0x80) : byte;
    }

    void storm(std::uint64_t frame) {
        for (Hold& hold : holds_) {
            if (hold.until == frame) {
                put(hold.make | 0x80);
                hold = Hold{};
            }
        }
        const std::uint32_t roll = rng_() % 4000;
        if (roll < 80) {
            // A burst of random bytes.
            const std::uint32_t length = 1 + rng_() % 48;
            for (std::uint32_t i = 0; i < length; ++i) put(random_byte());
        } else if (roll < 82) {
            // A key held for thousands of frames.
            for (Hold& hold : holds_) {
                if (hold.until != 0) continue;
                hold.make =
                    (rng_() % 4 == 0) ? std::uint8_t(2 + rng_() % 126) : kFlightKeys[rng_() % kFlightKeys.size()];
                hold.until = frame + 1000 + rng_() % 4000;
                put(hold.make);
                break;
            }
        } else if (roll < 90) {
            // Typematic repeats of a flight key.
            const std::uint8_t key = kFlightKeys[rng_() % kFlightKeys.size()];
            for (std::uint32_t i = 0, n = 2 + rng_() % 6; i < n; ++i) put(key);
        }
    }

    std::mt19937 rng_;
    std::array<Hold, 8> holds_{};
    std::array<bool, 256> seen_{};
    std::array<std::uint8_t, 256>* out_ = nullptr;
    std::size_t count_ = 0;
};

struct Range {
    const char* name;
    const int* value;
    int low, high;
};

// Feeds the storm before each frame, presses Escape after the last one,
// and checks the view between frames.
class SoakObserver : public machine::Observer {
public:
    SoakObserver(machine::Pc& pc, std::uint64_t frames) : pc_(pc), frames_(frames), storm_(7) {}

    void on_tick_read(std::uint32_t tick) override {
        if (tracker_.feed(tick) != host::FrameTracker::Event::begins) return;
        const std::uint64_t frame = tracker_.frame();
        check_view(frame);
        if (frame == frames_ + 1) {
            pc_.press_byte(kEscape);
            peak_at_end_kib = Peak_Resident_KiB();
            return;
        }
        const std::size_t count = storm_.bytes_for(frame, bytes_);
        for (std::size_t i = 0; i < count; ++i) {
            if (!pc_.press_byte(bytes_[i])) ++lost_bytes;
        }
        if (frame == kMemoryBaselineFrame) peak_at_baseline_kib = Peak_Resident_KiB();
    }

    std::uint64_t frames_begun() const { return tracker_.frame(); }
    const KeyStorm& storm() const { return storm_; }

    std::uint64_t bad_frames = 0;
    std::string first_bad;
    int min_pitch = 80, max_pitch = 80;
    std::uint64_t lost_bytes = 0;
    long peak_at_baseline_kib = -1, peak_at_end_kib = -1;

private:
    void check_view(std::uint64_t frame) {
        const Range ranges[] = {{"view_pos_x", &view_pos_x, 0, 511},
                                {"view_pos_y", &view_pos_y, 0, 511},
                                {"view_ang_y", &view_ang_y, 0, 1919},
                                {"speed", &speed, -32, 32},
                                {"view_pos_z", &view_pos_z, 50, 1000}};
        for (const Range& r : ranges) {
            if (*r.value >= r.low && *r.value <= r.high) continue;
            if (bad_frames++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text, "before frame %llu: %s = %d, outside %d..%d",
                              static_cast<unsigned long long>(frame), r.name, *r.value, r.low, r.high);
                first_bad = text;
            }
        }
        min_pitch = std::min(min_pitch, view_ang_x);
        max_pitch = std::max(max_pitch, view_ang_x);
    }

    machine::Pc& pc_;
    std::uint64_t frames_;
    KeyStorm storm_;
    host::FrameTracker tracker_;
    std::array<std::uint8_t, 256> bytes_{};
};

// One soak of `frames` frames over the seeded terrain in `dir` (the working
// directory, for ERRORS.TXT); the program's exit status.
inline int Fly(const testing_support::TempDir& dir, SoakObserver& observer) {
    Write_Terrain(dir);
    machine::Pc& pc = machine::the_pc();
    pc.reset();
    pc.set_observer(&observer);
    const int status = host::run_program({(dir / "height.bmp").string(), (dir / "color.bmp").string()});
    pc.set_observer(nullptr);
    return status;
}

}  // namespace soak

#endif
