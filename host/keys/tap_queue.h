// The host keyboard's way to the port, as a slower keyboard controller: a
// key pressed and released between two looks of the program at its keys
// would never be seen held, so a break code whose make code no frame has
// seen yet waits until a frame has begun; every byte after it waits with it.
// The order of the bytes never changes, only when they reach the port.
#ifndef FLYOVER_HOST_KEYS_TAP_QUEUE_H
#define FLYOVER_HOST_KEYS_TAP_QUEUE_H

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "host/keys/keymap.h"

namespace host {

class TapQueue {
public:
    // Hands a byte to the machine; false when the machine lost it.
    using Deliver = std::function<bool(std::uint8_t byte)>;

    // The bytes of one key event (a make or a break sequence), kept together.
    void push(const ScanBytes& bytes) { waiting_.push_back(bytes); }

    // Delivers, in order, every waiting event that may reach the port now.
    // `frame` is the frame begun last; the caller is in its wait for the
    // next tick, so that frame has looked at its keys, and what reaches the
    // port now is first seen by frame + 1.
    void release(std::uint64_t frame, const Deliver& deliver);

    bool empty() const { return waiting_.empty(); }
    std::size_t waiting() const { return waiting_.size(); }

private:
    bool must_wait(const ScanBytes& bytes, std::uint64_t frame) const;

    std::deque<ScanBytes> waiting_;
    // The program's table as these bytes leave it: held keys, and the first
    // frame to see each one held.
    std::array<bool, 128> held_{};
    std::array<std::uint64_t, 128> seen_from_{};
};

}  // namespace host

#endif
