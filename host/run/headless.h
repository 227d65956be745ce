// The headless front-end: the machine's virtual clock (one tick per frame,
// no waiting), scripted keys only, and no display: every presented frame is
// observed through the session (trace line, screenshots, recording).
#ifndef FLYOVER_HOST_RUN_HEADLESS_H
#define FLYOVER_HOST_RUN_HEADLESS_H

#include <string>
#include <vector>

#include "host/run/run.h"

namespace host {

// Runs the program headless, with a recording when one is asked for; the
// process's exit status.
int run_headless(const SessionOptions& options, const std::vector<std::string>& map_names,
                 const RecordingOptions& recording = {});

}  // namespace host

#endif
