// When the mouse pointer hides over the window: in fullscreen at once and a
// second after it last moved, in a window after three seconds without
// motion. Any motion shows it again. Only the decision; the window applies it.
#ifndef FLYOVER_HOST_DISPLAY_POINTER_H
#define FLYOVER_HOST_DISPLAY_POINTER_H

#include <chrono>
#include <optional>

namespace host {

inline constexpr std::chrono::seconds kPointerIdleInWindow{3};
inline constexpr std::chrono::seconds kPointerIdleInFullscreen{1};

class PointerHider {
public:
    using Clock = std::chrono::steady_clock;

    explicit PointerHider(Clock::time_point now) : last_motion_(now) {}

    void moved(Clock::time_point now) {
        last_motion_ = now;
        moved_since_fullscreen_ = true;
    }
    // Entering fullscreen hides the pointer until it moves.
    void set_fullscreen(bool fullscreen) {
        fullscreen_ = fullscreen;
        moved_since_fullscreen_ = false;
    }

    bool fullscreen() const { return fullscreen_; }
    bool hidden(Clock::time_point now) const { return (fullscreen_ && !moved_since_fullscreen_) || now >= hides_at(); }
    // When a shown pointer hides next; none while it is hidden.
    std::optional<Clock::time_point> next_change(Clock::time_point now) const {
        if (hidden(now)) return std::nullopt;
        return hides_at();
    }

private:
    Clock::time_point hides_at() const {
        const Clock::duration idle =
            fullscreen_ ? Clock::duration(kPointerIdleInFullscreen) : Clock::duration(kPointerIdleInWindow);
        return last_motion_ + idle;
    }

    Clock::time_point last_motion_;
    bool fullscreen_ = false;
    bool moved_since_fullscreen_ = false;
};

}  // namespace host

#endif
