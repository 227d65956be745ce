#include "host/keys/tap_queue.h"

namespace host {

// A break code (128 and up) of a key whose make no frame has seen yet.
// Prefix bytes count as the break codes they look like to the handler; their
// "keys" are never held, so they never wait on their own.
bool TapQueue::must_wait(const ScanBytes& bytes, std::uint64_t frame) const {
    for (const std::uint8_t byte : bytes.bytes()) {
        if (byte < 0x80) continue;
        const std::size_t key = byte - 0x80u;
        if (held_[key] && seen_from_[key] > frame) return true;
    }
    return false;
}

void TapQueue::release(std::uint64_t frame, const Deliver& deliver) {
    while (!waiting_.empty() && !must_wait(waiting_.front(), frame)) {
        for (const std::uint8_t byte : waiting_.front().bytes()) {
            if (!deliver(byte)) continue;  // lost: the table does not change
            if (byte < 0x80) {
                if (!held_[byte]) seen_from_[byte] = frame + 1;
                held_[byte] = true;
            } else {
                held_[byte - 0x80u] = false;
            }
        }
        waiting_.pop_front();
    }
}

}  // namespace host
