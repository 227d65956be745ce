// A machine with a session that has no outputs, recording the key bytes the
// machine takes into its keyboard port, by frame as the session tells them;
// frame() starts the next frame, as the program's tick reads do. For tests
// of what front-ends feed the keyboard model.
#ifndef FLYOVER_TESTS_SUPPORT_WATCHED_PC_H
#define FLYOVER_TESTS_SUPPORT_WATCHED_PC_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/keys/keyboard.h"
#include "host/record/key_script_recorder.h"
#include "host/session/session.h"
#include "machine/machine.h"

namespace testing_support {

class WatchedPc {
public:
    WatchedPc() {
        session_->set_key_hook([this](std::uint64_t frame, std::uint8_t byte) { recorded_.add(frame, byte); });
    }
    machine::Pc& pc() { return *pc_; }
    const host::FrameTracker& frames() const { return session_->tracker(); }
    void frame() {
        if (session_->tracker().waiting()) session_->on_tick_read(++tick_);
        session_->on_tick_read(tick_);
    }
    std::vector<host::FrameKeys> seen() const { return recorded_.script().frames; }

private:
    static std::unique_ptr<host::Session> open(machine::Pc& pc) {
        std::string error;
        auto session = host::Session::open({}, pc, error);
        EXPECT_TRUE(session) << error;
        return session;
    }

    std::unique_ptr<machine::Pc> pc_ = std::make_unique<machine::Pc>();
    std::unique_ptr<host::Session> session_ = open(*pc_);
    machine::ScopedObserver observed_{*pc_, *session_};
    host::KeyScriptRecorder recorded_;
    std::uint32_t tick_ = 0;
};

// The keyboard model on a watched machine: a fixture for what front-ends
// feed it. next_frame() begins the next frame; what is fed from then on is
// in its wait.
class KeyboardOnWatchedPc : public ::testing::Test {
protected:
    void next_frame() {
        machine_.frame();
        keyboard_.deliver();
    }
    std::vector<host::FrameKeys> seen() const { return machine_.seen(); }

    WatchedPc machine_;
    host::Keyboard keyboard_{machine_.pc(), machine_.frames()};
    const host::Keyboard::Clock::time_point now_{};
};

}  // namespace testing_support

#endif
