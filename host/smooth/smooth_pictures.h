// The smooth view in a run's outputs: the pictures of a recording
// (host/record/smooth_pictures.h) and the screenshots of a session, each
// drawn by a smooth view of its own, so that what they take stays as it
// was asked for whatever a window shows meanwhile.
#ifndef FLYOVER_HOST_SMOOTH_SMOOTH_PICTURES_H
#define FLYOVER_HOST_SMOOTH_SMOOTH_PICTURES_H

#include <memory>

#include "host/record/smooth_pictures.h"
#include "host/screen/scanout.h"
#include "host/session/session.h"

namespace host {

// The smooth view at `size`, as shown at `aspect`, fed every presented
// frame; drawn on `threads` threads.
std::unique_ptr<PictureSource> smooth_pictures(Size size, Aspect aspect, int threads = 1);

// The smooth view of a presented frame at `size` (the frame's own camera).
Session::PictureOfFrame smooth_screenshots(Size size, Aspect aspect, int threads = 1);

}  // namespace host

#endif
