// The window front-end: the emulated VGA in a desktop window, the host
// keyboard as PC scan codes, the tick clock on wall time.
#ifndef FLYOVER_HOST_WINDOW_H
#define FLYOVER_HOST_WINDOW_H

#include <string>
#include <vector>

#include "host/session.h"

namespace host {

struct WindowOptions {
    SessionOptions session;
};

// Runs the program in a window; the process's exit status.
int run_window(const WindowOptions& options, const std::vector<std::string>& map_names);

}  // namespace host

#endif
