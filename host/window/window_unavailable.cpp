// A build without SDL's libraries: no window can be opened, and the run
// says so with the way to run without one (status 1, as for a machine
// without a display).
#include <cstdio>

#include "host/window/window.h"

namespace host {

int run_window(const WindowOptions&, const std::vector<std::string>&) {
    std::fprintf(stderr,
                 "flyover: cannot open a window: this flyover was built without SDL's libraries; use --headless to "
                 "run without one\n");
    return 1;
}

}  // namespace host
