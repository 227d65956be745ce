// Test fixture: a headless run of the whole program on the one machine in
// this process, through the host's session (keys, trace, screenshots as
// its options say), with the program state and the top of the picture
// recorded at every presented frame.
#ifndef FLYOVER_TESTS_SUPPORT_FLIGHT_H
#define FLYOVER_TESTS_SUPPORT_FLIGHT_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "program/frame/game.h"
#include "program/frame/stages.h"
#include "host/run/run.h"
#include "machine/machine.h"

namespace testing_support {

struct Seen {
    std::uint64_t frame = 0;
    int x = 0, y = 0, z = 0, pitch = 0, heading = 0, speed = 0;
    int autopilot = 0, timer = 0, turn = 0;
    std::uint32_t rand_state = 0;
    std::uint32_t tick = 0;                   // the count when the frame's wait ended
    std::uint32_t crc = 0;                    // of the whole picture
    std::array<std::uint8_t, 3 * 320> top{};  // rows 0 to 2 of the picture
    std::uint8_t pixel(int x_, int row) const { return top[static_cast<std::size_t>(row * 320 + x_)]; }
};

struct Flight {
    int status = -1;
    std::vector<Seen> frames;  // frames[i] is frame i + 1
    std::uint64_t tick_reads = 0;
    machine::DacPalette dac{};  // as the last presented frame was shown
    const Seen& at(std::uint64_t frame) const { return frames.at(frame - 1); }
};

// Passes every tick read on to the session. A frame takes three reads on
// the virtual clock; a run that reads far more than that per frame is
// stuck in a wait, and is stopped rather than left to hang the test.
class Watch final : public machine::Observer {
public:
    Watch(host::Session& session, std::uint64_t frames) : session_(session), limit_(10 * frames + 100) {}
    void on_tick_read(std::uint32_t value) override {
        if (++reads_ > limit_) {
            std::fprintf(stderr, "the program keeps reading the tick count (now %u): a wait does not end\n", value);
            std::abort();
        }
        session_.on_tick_read(value);
    }
    std::uint64_t reads() const { return reads_; }

private:
    host::Session& session_;
    std::uint64_t limit_;
    std::uint64_t reads_ = 0;
};

// Called at every presented frame, with the machine as the frame left it.
using OnPresented = std::function<void(std::uint64_t frame, machine::Pc& pc)>;

// A headless run of the program over `maps` (options.frames must be set)
// that records every frame.
inline Flight fly(const std::vector<std::string>& maps, host::SessionOptions options,
                  const OnPresented& on_presented = {}) {
    Flight flight;
    machine::Pc& pc = machine::the_pc();
    pc.reset(options.start_tick);
    std::string error;
    auto session = host::Session::open(options, pc, error);
    if (!session) {
        ADD_FAILURE() << error;
        return flight;
    }
    flight.frames.reserve(*options.frames);  // recording a frame allocates nothing
    session->set_presented_hook([&](std::uint64_t frame) {
        Seen s;
        s.frame = frame;
        s.x = view_pos_x;
        s.y = view_pos_y;
        s.z = view_pos_z;
        s.pitch = view_ang_x;
        s.heading = view_ang_y;
        s.speed = speed;
        s.autopilot = autopilot_on;
        s.timer = autopilot_timer;
        s.turn = autopilot_turn;
        s.rand_state = rand_state;
        s.tick = pc.tick_count();
        const std::uint8_t* picture = pc.frame_buffer();
        s.crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), picture, machine::kFrameBufferSize));
        std::copy(picture, picture + s.top.size(), s.top.begin());
        flight.frames.push_back(s);
        flight.dac = pc.dac();
        if (on_presented) on_presented(frame, pc);
    });
    Watch watch(*session, *options.frames);
    pc.set_observer(&watch);
    flight.status = host::run_program(maps);
    pc.set_observer(nullptr);
    flight.tick_reads = watch.reads();
    if (!session->finish(error)) ADD_FAILURE() << error;
    return flight;
}

inline Flight fly(const std::vector<std::string>& maps, std::uint64_t frames, const OnPresented& on_presented = {}) {
    host::SessionOptions options;
    options.frames = frames;
    return fly(maps, options, on_presented);
}

}  // namespace testing_support

#endif
