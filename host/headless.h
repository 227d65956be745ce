// The headless front-end: a virtual clock (one tick per frame, no waiting),
// scripted keys, and observation of every presented frame.
#ifndef FLYOVER_HOST_HEADLESS_H
#define FLYOVER_HOST_HEADLESS_H

#include <string>
#include <vector>

#include "host/session.h"

namespace host {

// Without --frames a headless run presents this many frames, or more when
// the key script goes on longer: a recorded flight replays to its end.
inline constexpr std::uint64_t kDefaultHeadlessFrames = 100;

// Runs the program headless; the process's exit status.
int run_headless(const SessionOptions& options, const std::vector<std::string>& map_names);

}  // namespace host

#endif
