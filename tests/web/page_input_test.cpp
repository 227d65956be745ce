// The page's inputs on the one keyboard: who holds which key is decided by
// the C++, whatever the page sends.
#include "web/front/page_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/watched_pc.h"
#include "web/front/page.h"

namespace {

using host::FrameKeys;
using host::PadAxis;
using host::PadButton;

constexpr int kLeft = SDL_SCANCODE_LEFT;    // make E0 4B, break E0 CB
constexpr int kSpace = SDL_SCANCODE_SPACE;  // make 39, break B9
constexpr int kTouchButton = 3;
constexpr int kPad = 0;
constexpr int kOtherPad = 1;

// Each test gets a new fixture, so holds and frame counts never carry over from one test to the
// next.
class PageInputs : public testing_support::KeyboardOnWatchedPc {
protected:
    web::PageInput input_{keyboard_};
};

TEST_F(PageInputs, AKeyHeldByKeyboardTouchAndPadsGoesUpWithTheLast) {
    next_frame();
    input_.key_down(web::page::kKeyboardHolder, kLeft, now_);
    input_.key_down(kTouchButton, kLeft, now_);
    input_.key_down(kTouchButton, kLeft, now_);  // the same holder again: no second hold
    // A full push to the negative end of the stick's x axis counts as Left, so this pad becomes a
    // third holder of a key that is already down.
    input_.pad_axis(kPad, static_cast<int>(PadAxis::left_x), -host::kPadFull, now_);
    input_.pad_button(kOtherPad, static_cast<int>(PadButton::dpad_left), host::kPadFull, now_);
    next_frame();
    // Three of the four holders let go before frame 3, which must stay empty: a break sent at the
    // first release would show up there.
    input_.key_up(web::page::kKeyboardHolder, kLeft);
    input_.key_up(kTouchButton, kLeft);
    input_.pad_axis(kPad, static_cast<int>(PadAxis::left_x), 0, now_);
    next_frame();
    EXPECT_EQ(seen(), (std::vector<FrameKeys>{{2, {0xE0, 0x4B}}})) << "the other pad still holds Left";
    // No button release comes from this pad; its going away must itself end the hold, and the
    // break lands in frame 4.
    input_.pad_gone(kOtherPad);
    next_frame();
    EXPECT_EQ(seen(), (std::vector<FrameKeys>{{2, {0xE0, 0x4B}}, {4, {0xE0, 0xCB}}}));
}

TEST_F(PageInputs, APadsRawValuesPressPastHalfWayAndLetGoBelowAThird) {
    const int south = static_cast<int>(PadButton::south);
    next_frame();
    // Values step across both thresholds, one a frame: one short of the press mark gives nothing
    // in frame 2, the mark itself a make in frame 3, the release mark still holds in frame 4, and
    // one below it gives the break in frame 5.
    input_.pad_button(kPad, south, host::kPadPressAt - 1, now_);
    next_frame();
    input_.pad_button(kPad, south, host::kPadPressAt, now_);
    next_frame();
    input_.pad_button(kPad, south, host::kPadReleaseBelow, now_);
    next_frame();
    input_.pad_button(kPad, south, host::kPadReleaseBelow - 1, now_);
    next_frame();
    EXPECT_EQ(seen(), (std::vector<FrameKeys>{{3, {0x39}}, {5, {0xB9}}}));
}

TEST_F(PageInputs, ReleaseAllLetsGoOfEveryHolder) {
    next_frame();
    input_.key_down(web::page::kKeyboardHolder, kLeft, now_);
    input_.key_down(kTouchButton, kSpace, now_);
    // Left now has two holders, the keyboard and the stick, yet frame 2 may carry its make code
    // only once.
    input_.pad_axis(web::page::kTouchStickPad, static_cast<int>(PadAxis::left_x), -host::kPadFull, now_);
    next_frame();
    input_.release_all();
    next_frame();
    // Both of Left's holds end in a single break. The order is checked too: Space's break comes
    // first, although Left was pressed first.
    EXPECT_EQ(seen(), (std::vector<FrameKeys>{{2, {0xE0, 0x4B, 0x39}}, {3, {0xB9, 0xE0, 0xCB}}}));
    // Everything starts afresh: the stick, still pushed, presses again.
    input_.pad_axis(web::page::kTouchStickPad, static_cast<int>(PadAxis::left_x), -host::kPadFull, now_);
    next_frame();
    EXPECT_EQ(seen().size(), 3u);
}

}  // namespace
