#include "host/keys/tap_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::ScanBytes;
using host::TapQueue;

// The bytes that reached the port, each with the frame that first saw it.
struct Port {
    struct Arrival {
        std::uint64_t seen_by;
        std::uint8_t byte;
        bool operator==(const Arrival&) const = default;
    };
    std::vector<Arrival> arrivals;
    bool full = false;

    // A release in the wait of frame `frame`.
    void release(TapQueue& queue, std::uint64_t frame) {
        queue.release(frame, [&](std::uint8_t byte) {
            if (full) return false;
            arrivals.push_back({frame + 1, byte});
            return true;
        });
    }
};

const ScanBytes kSpaceMake{0x39}, kSpaceBreak{0xB9};
const ScanBytes kLeftMake{0xE0, 0x4B}, kLeftBreak{0xE0, 0xCB};
const ScanBytes kAMake{0x1E}, kABreak{0x9E};

TEST(TapQueue, ATapInOneWaitReleasesOnlyAfterAFrameHasSeenThePress) {
    TapQueue queue;
    Port port;
    queue.push(kSpaceMake);
    queue.push(kSpaceBreak);
    port.release(queue, 7);
    EXPECT_EQ(port.arrivals, (std::vector<Port::Arrival>{{8, 0x39}}));
    port.release(queue, 7);  // the same wait again: frame 8 has not begun
    EXPECT_EQ(queue.waiting(), 1u);
    port.release(queue, 8);
    EXPECT_EQ(port.arrivals, (std::vector<Port::Arrival>{{8, 0x39}, {9, 0xB9}}));
    EXPECT_TRUE(queue.empty());
}

TEST(TapQueue, ABreakOfAKeySeenHeldGoesAtOnce) {
    TapQueue queue;
    Port port;
    queue.push(kAMake);
    port.release(queue, 1);
    queue.push(kAMake);  // a typematic repeat in a later wait
    port.release(queue, 3);
    queue.push(kABreak);
    port.release(queue, 3);
    EXPECT_EQ(port.arrivals, (std::vector<Port::Arrival>{{2, 0x1E}, {4, 0x1E}, {4, 0x9E}}));
}

TEST(TapQueue, BytesBehindAWaitingBreakKeepTheirOrderAndThePrefixStaysWithItsCode) {
    TapQueue queue;
    Port port;
    queue.push(kLeftMake);
    queue.push(kLeftBreak);
    queue.push(kAMake);  // a make too waits behind the break
    queue.push(kABreak);
    port.release(queue, 10);
    EXPECT_EQ(port.arrivals, (std::vector<Port::Arrival>{{11, 0xE0}, {11, 0x4B}}));
    port.release(queue, 11);
    // A's make goes with Left's break; A's own break waits for frame 12.
    EXPECT_EQ(port.arrivals, (std::vector<Port::Arrival>{{11, 0xE0}, {11, 0x4B}, {12, 0xE0}, {12, 0xCB}, {12, 0x1E}}));
    port.release(queue, 12);
    EXPECT_EQ(port.arrivals.back(), (Port::Arrival{13, 0x9E}));
    EXPECT_TRUE(queue.empty());
}

TEST(TapQueue, FastTapsOfOneKeyEachGetTheirOwnFrame) {
    TapQueue queue;
    Port port;
    for (int i = 0; i < 3; ++i) {
        queue.push(kSpaceMake);
        queue.push(kSpaceBreak);
    }
    for (std::uint64_t frame = 1; frame <= 6; ++frame) port.release(queue, frame);
    EXPECT_EQ(port.arrivals,
              (std::vector<Port::Arrival>{{2, 0x39}, {3, 0xB9}, {3, 0x39}, {4, 0xB9}, {4, 0x39}, {5, 0xB9}}));
}

// A break never seen pressed (a key held before the window took the focus)
// and the machine's lost bytes hold nothing up.
TEST(TapQueue, UnknownBreaksAndLostMakesDoNotWait) {
    TapQueue queue;
    Port port;
    queue.push(kABreak);
    port.release(queue, 1);
    EXPECT_EQ(port.arrivals.size(), 1u);
    port.full = true;
    queue.push(kSpaceMake);
    port.release(queue, 1);
    port.full = false;
    queue.push(kSpaceBreak);
    port.release(queue, 1);
    EXPECT_EQ(port.arrivals.back(), (Port::Arrival{2, 0xB9}));
}

}  // namespace
