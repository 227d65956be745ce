// The PC keyboard every front-end feeds: who holds a key, which presses are
// the front-end's own, and the bytes that reach the port by frame, as the
// session tells them (for a recording) from the machine's keyboard port.
#include "host/keys/keyboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/watched_pc.h"

namespace {

using host::FrameKeys;
using host::Keyboard;

constexpr int kA = SDL_SCANCODE_A;  // make 0x1E, break 0x9E
constexpr int kZ = SDL_SCANCODE_Z;  // make 0x2C, break 0xAC
constexpr int kF12 = SDL_SCANCODE_F12;

using KeyboardModel = testing_support::KeyboardOnWatchedPc;

TEST_F(KeyboardModel, APcKeyGoesDownWithItsFirstHolderAndUpWithItsLast) {
    next_frame();
    keyboard_.key_down(kA, now_);  // the keyboard
    keyboard_.hold(kA, now_);      // and a pad
    next_frame();
    keyboard_.key_up(kA);
    next_frame();
    keyboard_.let_go(kA);
    EXPECT_EQ(seen(), (std::vector<FrameKeys>{{2, {0x1E}}, {4, {0x9E}}}));
}

TEST_F(KeyboardModel, TheFrontEndsKeyboardHoldsAKeyOnce) {
    next_frame();
    keyboard_.key_down(kA, now_);
    keyboard_.key_down(kA, now_);  // no release between: no second holder
    next_frame();
    keyboard_.key_up(kA);
    keyboard_.key_up(kA);  // nothing held any more: nothing sent
    EXPECT_EQ(seen(), (std::vector<FrameKeys>{{2, {0x1E}}, {3, {0x9E}}}));
}

TEST_F(KeyboardModel, AClaimedPressAndItsReleaseStayTheFrontEnds) {
    next_frame();
    keyboard_.claim(kF12);
    keyboard_.key_down(kF12, now_);
    keyboard_.key_up(kF12);
    EXPECT_TRUE(seen().empty());
    keyboard_.key_down(kF12, now_);  // a press not claimed is the PC's
    next_frame();
    keyboard_.key_up(kF12);
    EXPECT_EQ(seen(), (std::vector<FrameKeys>{{2, {0x58}}, {3, {0xD8}}}));
}

TEST_F(KeyboardModel, ReleasingAllLetsGoOfTheKeyboardsKeysOnly) {
    next_frame();
    keyboard_.key_down(kA, now_);
    keyboard_.hold(kZ, now_);  // a pad's
    next_frame();
    keyboard_.release_all();
    EXPECT_EQ(seen(), (std::vector<FrameKeys>{{2, {0x1E, 0x2C}}, {3, {0x9E}}}));
}

TEST_F(KeyboardModel, EscapeFromOutsideGoesInOnce) {
    next_frame();
    keyboard_.press_escape_once();
    keyboard_.press_escape_once();
    EXPECT_EQ(seen(), (std::vector<FrameKeys>{{2, {0x01}}}));
}

TEST_F(KeyboardModel, TheKeyPressedLastRepeatsWhileHeld) {
    const Keyboard::Clock::time_point start{};
    next_frame();
    keyboard_.key_down(kA, start);
    keyboard_.repeat(start + host::kTypematicDelay - std::chrono::milliseconds{1});
    ASSERT_TRUE(keyboard_.next_repeat());
    EXPECT_EQ(*keyboard_.next_repeat(), start + host::kTypematicDelay);
    keyboard_.repeat(start + host::kTypematicDelay);
    keyboard_.key_up(kA);
    EXPECT_FALSE(keyboard_.next_repeat());
    EXPECT_EQ(seen(), (std::vector<FrameKeys>{{2, {0x1E, 0x1E}}}));
}

// Alt waits for the next key: claimed with a key of the front-end's own,
// the PC's with any other, or when tapped alone.
TEST_F(KeyboardModel, AltGoesWithTheKeyAfterIt) {
    constexpr int kAlt = SDL_SCANCODE_LALT;  // make 0x38, break 0xB8
    constexpr int kEnter = SDL_SCANCODE_RETURN;
    struct Case {
        const char* name;
        int second;  // the key pressed while Alt is down; 0 for none
        bool claimed;
        std::vector<FrameKeys> expected;
    };
    const std::vector<Case> cases = {
        {"Alt+Enter, the window's", kEnter, true, {}},
        {"Alt+F12, the window's", kF12, true, {}},
        {"Alt+A, the PC's", kA, false, {{2, {0x38, 0x1E}}, {3, {0x9E, 0xB8}}}},
        // Alone it goes down when it comes up, and up a frame later.
        {"Alt alone", 0, false, {{3, {0x38}}, {4, {0xB8}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::WatchedPc machine;
        Keyboard keyboard{machine.pc(), machine.frames()};
        const auto frame = [&] {
            machine.frame();
            keyboard.deliver();
        };
        frame();
        keyboard.key_down(kAlt, now_);
        if (c.second) {
            if (c.claimed) keyboard.claim(c.second);
            keyboard.key_down(c.second, now_);
        }
        frame();
        if (c.second) keyboard.key_up(c.second);
        keyboard.key_up(kAlt);
        frame();
        frame();
        EXPECT_EQ(machine.seen(), c.expected);
    }
}

}  // namespace
