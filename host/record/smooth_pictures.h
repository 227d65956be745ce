// A recording of the smooth view: true-colour pictures at a rate of their
// own, on the run's clock, drawn between the program's frames. The
// recording knows only when its pictures are due and what to ask for; the
// view itself is a PictureSource given to it (host/smooth/ draws it).
#ifndef FLYOVER_HOST_RECORD_SMOOTH_PICTURES_H
#define FLYOVER_HOST_RECORD_SMOOTH_PICTURES_H

#include <cstdint>
#include <span>

#include "host/record/gif_recorder.h"
#include "host/screen/scanout.h"
#include "machine/machine.h"

namespace host {

// The pictures a recording takes in place of the program's 320 x 200.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    // Each presented frame, before the pictures due with it are drawn.
    virtual void on_frame(const machine::Pc& pc) = 0;
    // The picture `t` (0 to 1) of the way from the frame before the last
    // to the last, 0xAARRGGBB words of the recording's size, row 0 first;
    // valid until the next call.
    virtual std::span<const std::uint32_t> draw(double t) = 0;
};

// The smooth view's size and rate (--view-size, --view-rate).
inline constexpr Size kMinViewSize{320, 200};
inline constexpr Size kMaxViewSize{7680, 4320};
inline constexpr int kMaxViewRate = 240;
inline constexpr int kDefaultViewRate = 60;

// When the pictures are due. Picture k is shown at k / rate seconds after
// the first presented frame, on the same clock as the program's frames (a
// frame n BIOS ticks after the first is at n ticks): a frame brings the
// pictures after the one before it, up to and at its own time, each `t` of
// the way from the frame before to it. The first frame brings picture 0.
class PictureTimes {
public:
    explicit PictureTimes(int rate) : rate_(rate) {}

    // A frame presented at BIOS tick of the day `tick`: `due(k, t)` for
    // each picture due.
    template <typename Due>
    void frame(std::uint32_t tick, Due&& due) {
        const std::uint64_t before = times_.elapsed();
        const bool first = times_.frames() == 0;
        const std::uint64_t now = times_.add(tick);
        const std::uint64_t last = last_picture_at(now);
        for (; next_ <= last; ++next_) due(next_, first || now == before ? 1.0 : fraction(next_, before, now));
    }
    // The pictures taken so far.
    std::uint64_t pictures() const { return next_; }
    // Where the recording ends, in pictures: the last frame shows for one
    // tick, as in a recording of the program's frames (at least to the
    // end of the last picture).
    std::uint64_t end() const;

private:
    // The last picture at or before `elapsed` ticks.
    std::uint64_t last_picture_at(std::uint64_t elapsed) const;
    // How far picture k is from the frame at `before` ticks to the one at `now`.
    double fraction(std::uint64_t k, std::uint64_t before, std::uint64_t now) const;

    int rate_;
    FrameTimes times_;
    std::uint64_t next_ = 0;
};

}  // namespace host

#endif
